#pragma once

#include "mail/Pop3Client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace zarvo::mail {

// The decoded rows of the last complete listing of one mailbox, kept in memory for this run
// only, so that a repeat listing fetches "TOP n 0" only for the messages it has not seen. A row
// is known by its server (host, port, account) and UIDL id, and only while "LIST" gives the
// size it had: rows of another account, or of a server without UIDL, are never used.
//
// Memory: at most MaxRows rows of at most MaxRowTextBytes of text each (the id's bytes and two
// bytes for each character of sender and subject), with some 200 bytes of bookkeeping per row:
// under 7 MiB at the very worst, about 250 bytes a row for ordinary mail. A row over the bound
// is simply fetched at every listing.
class ListingCache {
public:
    static constexpr qsizetype MaxRows = 10000;
    static constexpr qsizetype MaxRowTextBytes = 512;

    struct Result {
        int rows = 0;     // rows handed to onRow
        int fetched = 0;  // headers asked of the server ("TOP n 0")
    };

    // Rows for messages 1..count of the client's mailbox, where count is the "STAT" of the
    // client's current session: exactly the rows FetchHeaders(1, count) gives, in the same order,
    // those from memory handed over at once. Where the mailbox has no known rows, or the server
    // no UIDL, it is FetchHeaders itself. Only a listing that ends well replaces what is kept (the
    // messages gone drop out); a failure leaves it as it was and reaches the caller as from
    // FetchHeaders, after the rows listed so far. Expects the client's lock held.
    QCoro::Task<Result> list(Pop3Client& client, int count, std::function<void(const HeaderRow&)> onRow);
    // The "STAT" before list(): where the listing will take rows from memory, it asks the
    // server's "UIDL" and "LIST" in the same write (Pop3Client::MessageCountBeforeListing).
    QCoro::Task<int> count(Pop3Client& client) const;

    // Forgets every row (sign-out, exit, another account).
    void clear();
    qsizetype size() const { return rows_.size(); }

private:
    struct Identity {
        QString host;
        quint16 port = 0;
        QByteArray user;
        bool operator==(const Identity&) const = default;
    };
    struct Row {
        QString from;
        QString subject;
        QDateTime date;
        qint64 size = -1;
    };
    using Rows = QHash<QByteArray, Row>;

    static Identity identityOf(const Pop3Client& client);
    QCoro::Task<Result> listInFull(Pop3Client& client, int count, const std::function<void(const HeaderRow&)>& onRow);
    // Adds the row to rows unless it is over the bounds; an id seen twice goes to twice, and
    // no row of it is kept (a server that reuses an id cannot say which message it means).
    static void keep(Rows& rows, QSet<QByteArray>& twice, const HeaderRow& row);
    static void dropTwice(Rows& rows, const QSet<QByteArray>& twice);

    std::optional<Identity> identity_;
    Rows rows_;
};

}  // namespace zarvo::mail
