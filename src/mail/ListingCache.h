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
// only, so that a repeat listing fetches "TOP n 0" and "LIST n" only for the messages it has not
// seen. A row is known by its server (host, port, account) and UIDL id: a message keeps its id
// and its content (so its size) for as long as it is in the mailbox, so the repeat listing asks
// only "UIDL" of the whole mailbox. Rows of another account, or of a server without UIDL, are
// never used.
//
// Memory: a row's text is the id's bytes and two bytes for each character of sender and subject,
// at most MaxRowTextBytes (a row over it is simply fetched at every listing); on top of it some
// 210 bytes of bookkeeping (the hash node, the strings' headers, the date, the mark of the last
// listing that named it), and 8 bytes more while a repeat listing runs. Ordinary mail costs about
// 370 bytes a row, some 18 MiB for 50,000 messages, of which the texts (some 240 bytes) are
// shared with the rows the reader shows, not copied. At most MaxRows rows and MaxTextBytes of
// text are kept: under 54 MiB at the very worst. Where a mailbox has more, the newest rows are kept and the
// oldest dropped: new mail comes at the end, and the oldest are the ones deleted first (by this
// program, or by a server or another client that keeps mail for so many days), so their rows are
// the least likely to be asked for again.
class ListingCache {
public:
    static constexpr qsizetype MaxRows = 100000;
    static constexpr qsizetype MaxRowTextBytes = 512;
    static constexpr qsizetype MaxTextBytes = 32 * 1024 * 1024;

    // Smaller bounds than these are for tests.
    explicit ListingCache(qsizetype maxRows = MaxRows, qsizetype maxTextBytes = MaxTextBytes)
        : maxRows_(maxRows)
        , maxTextBytes_(maxTextBytes)
    {}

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
    // server's "UIDL" in the same write, and the headers of the messages past the last listing's
    // count (new mail) as soon as the count is in (Pop3Client::MessageCountBeforeListing).
    QCoro::Task<int> count(Pop3Client& client) const;

    // Forgets every row (sign-out, exit, another account).
    void clear();
    qsizetype size() const { return rows_.size(); }

private:
    // No rows kept; `listedCount` messages in the last complete listing (-1: none).
    void dropRows(int listedCount);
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
        quint32 listing = 0;  // the last listing that named it
    };
    using Rows = QHash<QByteArray, Row>;
    // The rows of one listing as they come, in message order, then trimmed to the bounds.
    struct Fresh {
        Rows rows;
        QList<QByteArray> order;  // ids kept, oldest first
        QSet<QByteArray> twice;
        qsizetype textBytes = 0;
    };

    static Identity identityOf(const Pop3Client& client);
    QCoro::Task<Result> listInFull(Pop3Client& client, int count, const std::function<void(const HeaderRow&)>& onRow);
    static qsizetype textBytesOf(const QByteArray& uid, const Row& row);
    // Adds the row unless it is over MaxRowTextBytes; an id seen twice goes to twice, and no row
    // of it is kept (a server that reuses an id cannot say which message it means).
    static void keep(Fresh& fresh, const HeaderRow& row);
    // What the listing leaves to keep: its rows less those of ids seen twice, within the bounds.
    Rows kept(Fresh& fresh) const;

    qsizetype maxRows_;
    qsizetype maxTextBytes_;
    std::optional<Identity> identity_;
    Rows rows_;
    int listedCount_ = -1;     // messages in the last complete listing; -1 for none
    qsizetype textBytes_ = 0;  // of the rows kept
    quint32 listings_ = 0;
    quint32 clears_ = 0;  // clear() calls, which a listing in progress must notice
};

}  // namespace zarvo::mail
