/*
 * Feeds a table view from one list split at shown_: rows before it are known to the view, rows
 * from it on are queued. append() adds to the queue and starts a timer, and flush() moves the
 * boundary to the end in a single insertion. Whatever changes the shown part must do so between
 * the matching begin and end calls, or the view loses step with the model.
 */
#include "windows/ReaderListModel.h"

#include "windows/RowTexts.h"

#include <algorithm>

namespace zarvo::windows {

namespace {

const QString Headers[] = {QStringLiteral("Kimdən"), QStringLiteral("Başlıq"), QStringLiteral("Tarix"), QStringLiteral("Ölçü")};

}  // namespace

ReaderListModel::ReaderListModel(std::function<QString(const QDateTime&)> dateText, QObject* parent)
    : QAbstractTableModel(parent)
    , dateText_(std::move(dateText))
{
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &ReaderListModel::flush);
}

void ReaderListModel::append(const mail::HeaderRow& row)
{
    // The counter is not reset by clear(), so a key kept from an earlier listing cannot match a
    // new row.
    rows_.append(Row{row, nextKey_++});
    // A running timer is left alone: restarting it for each row would put the batch off as long as
    // rows keep coming. With nothing shown yet the delay is 0, so the first batch comes as soon as
    // the event loop runs.
    if (!flushTimer_.isActive())
        flushTimer_.start(shown_ == 0 ? 0 : FlushMs);
}

void ReaderListModel::reserve(int rows) { rows_.reserve(rows); }

void ReaderListModel::flush()
{
    flushTimer_.stop();
    // Without queued rows the range below would end before it starts, which Qt does not allow.
    if (shown_ == rows_.size())
        return;
    // The last row is inclusive: with 3 shown and 5 held, rows 3 to 4 are inserted.
    beginInsertRows({}, int(shown_), int(rows_.size()) - 1);
    shown_ = rows_.size();
    endInsertRows();
}

void ReaderListModel::clear()
{
    flushTimer_.stop();
    // The view knows of no rows here, so queued ones can go without a reset.
    if (shown_ == 0) {
        rows_.clear();
        return;
    }
    beginResetModel();
    rows_.clear();
    shown_ = 0;
    endResetModel();
}

void ReaderListModel::removeRowAt(int row)
{
    // Queued rows cannot be removed here, as the view has not been told of them.
    if (row < 0 || row >= shown_)
        return;
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    --shown_;
    endRemoveRows();
}

mail::HeaderRow ReaderListModel::rowAt(int row) const { return rows_.at(row).header; }

int ReaderListModel::rowOfKey(qint64 key) const
{
    // Keys rise with the rows: a binary search finds it.
    const auto end = rows_.cbegin() + shown_;
    // The search yields the first key not below the wanted one, so equality must still be checked.
    // With keys 0, 1, 3 left, looking for 2 stops at key 3 and gives -1.
    const auto it = std::lower_bound(rows_.cbegin(), end, key, [](const Row& r, qint64 k) { return r.key < k; });
    return it != end && it->key == key ? int(it - rows_.cbegin()) : -1;
}

QList<mail::HeaderRow> ReaderListModel::allRows() const
{
    QList<mail::HeaderRow> out;
    out.reserve(shown_);
    for (qsizetype i = 0; i < shown_; ++i)
        out.append(rows_.at(i).header);
    return out;
}

// A valid parent is a row, and rows in a table have no children.
int ReaderListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_); }

int ReaderListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(std::size(Headers)); }

QVariant ReaderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown_)
        return {};
    const Row& r = rows_.at(index.row());
    const mail::HeaderRow& h = r.header;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case 0:
            return h.from;
        case 1:
            return h.subject;
        case 2:
            return dateText_(h.date);
        case 3:
            return rowSizeText(h.size);
        }
        return {};
    }
    if (index.column() != 0)
        return {};
    switch (role) {
    case UidRole:
        return h.uid;
    case NumberRole:
        return h.number;
    case KeyRole:
        return r.key;
    case DateRole:
        return h.date;
    case SizeRole:
        return h.size;
    }
    return {};
}

QVariant ReaderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(std::size(Headers)))
        return {};
    return Headers[section];
}

Qt::ItemFlags ReaderListModel::flags(const QModelIndex& index) const
{
    // As the list's rows always were: chosen and enabled, never edited or dragged.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

}  // namespace zarvo::windows
