/*
 * Turns rows listed earlier into the message numbers valid on the current connection, then acts on
 * them. A row with an id is looked up in the server's id listing; one without is checked by
 * fetching the message at its old number. The acting methods resolve rows first, so a missing
 * message stops them before any command is sent for it.
 */
#include "mail/MessageFinder.h"

#include "mail/MailError.h"
#include "mail/MailMessage.h"

#include <QHash>

namespace zarvo::mail {

QCoro::Task<std::optional<int>> MessageFinder::find(HeaderRow row)
{
    if (!row.uid.isEmpty()) {
        // Messages marked for deletion over this connection are not listed.
        const QList<UidEntry> entries = co_await client_.UidList();
        for (const UidEntry& e : entries) {
            if (e.uid == row.uid)
                co_return e.number;
        }
        co_return std::nullopt;
    }
    MailMessage header;
    qint64 size = -1;
    try {
        co_await client_.FetchHeader(row.number, header);
        size = co_await client_.MessageSize(row.number);
    } catch (const MailError&) {
        // A lost connection says nothing about the message, so the error goes on to the caller
        // instead of reading as "gone".
        if (!client_.IsConnected())
            throw;
        co_return std::nullopt;  // refused: no such message
    }
    // All four must match, since after a reconnect the old number may belong to another message.
    if (header.From() != row.from || header.Subject() != row.subject || header.Date() != row.date || size != row.size)
        co_return std::nullopt;
    co_return row.number;
}

QCoro::Task<std::optional<QList<int>>> MessageFinder::findAll(QList<HeaderRow> rows)
{
    bool anyUid = false;
    for (const HeaderRow& row : rows)
        anyUid = anyUid || !row.uid.isEmpty();
    // One listing answers for every row that has an id.
    QHash<QByteArray, int> byUid;
    if (anyUid) {
        const QList<UidEntry> entries = co_await client_.UidList();
        for (const UidEntry& e : entries)
            byUid.insert(e.uid, e.number);
    }
    QList<int> numbers;
    for (const HeaderRow& row : rows) {
        std::optional<int> number;
        if (!row.uid.isEmpty()) {
            if (byUid.contains(row.uid))
                number = byUid.value(row.uid);
        } else {
            number = co_await find(row);
        }
        if (!number)
            co_return std::nullopt;
        numbers.append(*number);
    }
    // No rows give an empty list, not nullopt, so deleteAll then returns true without deleting.
    co_return numbers;
}

QCoro::Task<bool> MessageFinder::withMessage(HeaderRow row, std::function<QCoro::Task<>(int number)> act)
{
    const std::optional<int> number = co_await find(row);
    if (!number)
        co_return false;
    co_await act(*number);
    co_return true;
}

QCoro::Task<bool> MessageFinder::deleteAll(QList<HeaderRow> rows)
{
    const std::optional<QList<int>> numbers = co_await findAll(rows);
    if (!numbers)
        co_return false;
    // DELE only marks messages in POP3, so the remaining numbers stay valid throughout the loop.
    for (const int n : *numbers)
        co_await client_.DeleteMessage(n);
    co_return true;
}

}  // namespace zarvo::mail
