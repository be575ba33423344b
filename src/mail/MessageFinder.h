#pragma once

#include "mail/Pop3Client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <functional>
#include <optional>

namespace zarvo::mail {

// Finds the message that a listed row stands for at its number on the server now. Numbers
// change when a connection ends (the server numbers what is left anew), so a row keeps its
// message's identity instead: the UIDL id, or where the server has none, its number with the
// header and size seen at listing time (the number still stands for the row's message only
// while that message looks the same). Every call expects the client's lock held.
class MessageFinder {
public:
    explicit MessageFinder(Pop3Client& client) : client_(client) {}

    // The row's message's number now, or nullopt when it is gone.
    QCoro::Task<std::optional<int>> find(HeaderRow row);
    // The numbers of every row's message in order, or nullopt as soon as one is gone.
    QCoro::Task<std::optional<QList<int>>> findAll(QList<HeaderRow> rows);

    // Runs act with the row's message's number; false (and act not run) when it is gone.
    QCoro::Task<bool> withMessage(HeaderRow row, std::function<QCoro::Task<>(int number)> act);
    // "DELE" for every row's message, in list order, once all of them are found: a list that
    // no longer matches the server deletes nothing and gives false.
    QCoro::Task<bool> deleteAll(QList<HeaderRow> rows);

private:
    Pop3Client& client_;
};

}  // namespace zarvo::mail
