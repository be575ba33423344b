#include "mail/ListingCache.h"

namespace zarvo::mail {

void ListingCache::clear()
{
    identity_.reset();
    rows_.clear();
}

qsizetype ListingCache::textBytesOf(const QByteArray& uid, const Row& row)
{
    return uid.size() + 2 * (row.from.size() + row.subject.size());
}

void ListingCache::keep(Fresh& fresh, const HeaderRow& row)
{
    if (row.uid.isEmpty())
        return;
    if (fresh.rows.contains(row.uid) || fresh.twice.contains(row.uid)) {
        fresh.twice.insert(row.uid);
        return;
    }
    Row r{row.from, row.subject, row.date, row.size};
    const qsizetype text = textBytesOf(row.uid, r);
    if (text > MaxRowTextBytes)
        return;
    fresh.rows.insert(row.uid, std::move(r));
    fresh.order.append(row.uid);
    fresh.textBytes += text;
}

ListingCache::Rows ListingCache::kept(Fresh& fresh) const
{
    for (const QByteArray& uid : std::as_const(fresh.twice)) {
        const auto it = fresh.rows.constFind(uid);
        if (it != fresh.rows.cend()) {
            fresh.textBytes -= textBytesOf(uid, *it);
            fresh.rows.erase(it);
        }
    }
    // The oldest go first; the order still names ids of the twice-seen, already gone.
    for (qsizetype i = 0; i < fresh.order.size() && (fresh.rows.size() > maxRows_ || fresh.textBytes > maxTextBytes_); ++i) {
        const auto it = fresh.rows.constFind(fresh.order.at(i));
        if (it != fresh.rows.cend()) {
            fresh.textBytes -= textBytesOf(it.key(), *it);
            fresh.rows.erase(it);
        }
    }
    return std::move(fresh.rows);
}

ListingCache::Identity ListingCache::identityOf(const Pop3Client& client)
{
    return Identity{client.Host(), client.Port(), client.Username()};
}

QCoro::Task<int> ListingCache::count(Pop3Client& client) const
{
    if (identity_ == identityOf(client) && !rows_.isEmpty() && client.HasUidl())
        co_return co_await client.MessageCountBeforeListing();
    co_return co_await client.MessageCount();
}

QCoro::Task<ListingCache::Result> ListingCache::list(Pop3Client& client, int count, std::function<void(const HeaderRow&)> onRow)
{
    const Identity identity = identityOf(client);
    if (identity_ != identity) {
        // Another account's rows are of no use here, and are not kept for later either.
        rows_.clear();
        identity_ = identity;
    }
    if (count <= 0) {
        rows_.clear();
        co_return Result{};
    }
    if (rows_.isEmpty() || !client.HasUidl())
        co_return co_await listInFull(client, count, onRow);

    const std::optional<QList<ListedMessage>> listed = co_await client.ListMessages();
    if (!listed || listed->size() != count)
        co_return co_await listInFull(client, count, onRow);

    QSet<QByteArray> seen, twice;
    for (const ListedMessage& m : *listed) {
        if (seen.contains(m.uid))
            twice.insert(m.uid);
        seen.insert(m.uid);
    }
    auto known = [&](const ListedMessage& m) {
        const auto it = rows_.constFind(m.uid);
        return it != rows_.cend() && it->size == m.size && !twice.contains(m.uid);
    };
    QList<ListedMessage> wanted;
    for (const ListedMessage& m : *listed) {
        if (!known(m))
            wanted.append(m);
    }

    Fresh fresh;
    fresh.rows.reserve(listed->size());
    fresh.order.reserve(listed->size());
    Result result;
    qsizetype next = 0;  // the first message not yet handed over
    auto handOver = [&](const HeaderRow& row) {
        keep(fresh, row);
        ++result.rows;
        ++next;
        onRow(row);
    };
    // The known rows up to the next one that must come from the server.
    auto handOverKnown = [&] {
        while (next < listed->size() && known(listed->at(next))) {
            const ListedMessage& m = listed->at(next);
            const Row& r = *rows_.constFind(m.uid);
            handOver(HeaderRow{m.number, m.uid, r.from, r.subject, r.date, m.size});
        }
    };
    handOverKnown();
    result.fetched = int(wanted.size());
    co_await client.FetchHeadersOf(wanted, [&](const HeaderRow& row) {
        handOver(row);
        handOverKnown();
    });
    rows_ = kept(fresh);
    co_return result;
}

QCoro::Task<ListingCache::Result> ListingCache::listInFull(Pop3Client& client, int count,
                                                           const std::function<void(const HeaderRow&)>& onRow)
{
    Fresh fresh;
    fresh.rows.reserve(count);
    fresh.order.reserve(count);
    Result result;
    result.fetched = count;
    co_await client.FetchHeaders(1, count, [&](const HeaderRow& row) {
        keep(fresh, row);
        ++result.rows;
        onRow(row);
    });
    rows_ = kept(fresh);
    co_return result;
}

}  // namespace zarvo::mail
