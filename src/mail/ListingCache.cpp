#include "mail/ListingCache.h"

namespace zarvo::mail {

void ListingCache::clear()
{
    identity_.reset();
    dropRows(-1);
    ++clears_;
}

void ListingCache::dropRows(int listedCount)
{
    rows_.clear();
    textBytes_ = 0;
    listedCount_ = listedCount;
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
        co_return co_await client.MessageCountBeforeListing(listedCount_);
    co_return co_await client.MessageCount();
}

QCoro::Task<ListingCache::Result> ListingCache::list(Pop3Client& client, int count, std::function<void(const HeaderRow&)> onRow)
{
    const Identity identity = identityOf(client);
    if (identity_ != identity) {
        // Another account's rows are of no use here, and are not kept for later either.
        dropRows(-1);
        identity_ = identity;
    }
    if (count <= 0) {
        dropRows(0);
        co_return Result{};
    }
    if (rows_.isEmpty() || !client.HasUidl())
        co_return co_await listInFull(client, count, onRow);

    const std::optional<QList<ListedMessage>> listed = co_await client.ListMessages();
    if (!listed || listed->size() != count)
        co_return co_await listInFull(client, count, onRow);

    // The rows kept are marked as they are listed, so that those of the messages gone can go
    // at the end: the rows stay where they are, and only the new ones are added. Each message's
    // row is looked up once; nothing changes the rows until the listing ends (a clear() meanwhile
    // is seen by clears_).
    const quint32 listing = ++listings_;
    const quint32 clears = clears_;
    QList<const Row*> rowOf(listed->size(), nullptr);
    QSet<QByteArray> twice;
    for (qsizetype i = 0; i < listed->size(); ++i) {
        const auto it = rows_.find(listed->at(i).uid);
        if (it == rows_.end())
            continue;
        if (it->listing == listing)
            twice.insert(it.key());
        it->listing = listing;
        rowOf[i] = &*it;
    }
    if (!twice.isEmpty()) {
        for (qsizetype i = 0; i < listed->size(); ++i) {
            if (twice.contains(listed->at(i).uid))
                rowOf[i] = nullptr;
        }
    }
    QList<ListedMessage> wanted;
    for (qsizetype i = 0; i < listed->size(); ++i) {
        if (!rowOf.at(i))
            wanted.append(listed->at(i));
    }

    Fresh fresh;  // the rows fetched
    Result result;
    qsizetype next = 0;  // the first message not yet handed over
    // The known rows up to the next one that must come from the server.
    auto handOverKnown = [&] {
        for (; next < listed->size() && rowOf.at(next) && clears_ == clears; ++next) {
            const ListedMessage& m = listed->at(next);
            const Row& r = *rowOf.at(next);
            ++result.rows;
            onRow(HeaderRow{m.number, m.uid, r.from, r.subject, r.date, r.size});
        }
    };
    handOverKnown();
    result.fetched = co_await client.FetchHeadersOf(wanted, [&](const HeaderRow& row) {
        if (clears_ != clears)
            return;
        keep(fresh, row);
        ++result.rows;
        ++next;
        onRow(row);
        handOverKnown();
    });
    if (clears_ != clears)
        co_return result;  // forgotten meanwhile (sign-out): nothing of this listing is kept either

    // What is kept now: the rows listed again, less those of ids seen twice, and the new ones.
    rows_.removeIf([&](const Rows::iterator& it) {
        const bool gone = it->listing != listing || twice.contains(it.key());
        if (gone)
            textBytes_ -= textBytesOf(it.key(), *it);
        return gone;
    });
    for (const QByteArray& uid : std::as_const(fresh.order)) {
        const auto it = fresh.rows.constFind(uid);
        if (it == fresh.rows.cend() || fresh.twice.contains(uid) || rows_.contains(uid))
            continue;
        textBytes_ += textBytesOf(uid, *it);
        rows_.insert(uid, *it);
    }
    // Over the bounds the oldest go first.
    for (qsizetype i = 0; i < listed->size() && (rows_.size() > maxRows_ || textBytes_ > maxTextBytes_); ++i) {
        const auto it = rows_.constFind(listed->at(i).uid);
        if (it != rows_.cend()) {
            textBytes_ -= textBytesOf(it.key(), *it);
            rows_.erase(it);
        }
    }
    listedCount_ = count;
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
    textBytes_ = fresh.textBytes;
    listedCount_ = count;
    co_return result;
}

}  // namespace zarvo::mail
