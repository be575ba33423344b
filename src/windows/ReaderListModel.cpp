#include "windows/ReaderListModel.h"

#include <algorithm>
#include <iterator>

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
    queued_.append(Row{row, nextKey_++});
    if (!flushTimer_.isActive())
        flushTimer_.start(rows_.isEmpty() ? 0 : FlushMs);
}

void ReaderListModel::flush()
{
    flushTimer_.stop();
    if (queued_.isEmpty())
        return;
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(queued_.size()) - 1);
    if (rows_.isEmpty())
        rows_ = std::exchange(queued_, {});
    else
        std::move(queued_.begin(), queued_.end(), std::back_inserter(rows_));
    queued_.clear();
    endInsertRows();
}

void ReaderListModel::clear()
{
    flushTimer_.stop();
    queued_.clear();
    if (rows_.isEmpty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void ReaderListModel::removeRowAt(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
}

mail::HeaderRow ReaderListModel::rowAt(int row) const { return rows_.at(row).header; }

int ReaderListModel::rowOfKey(qint64 key) const
{
    // Keys rise with the rows: a binary search finds it.
    const auto it = std::lower_bound(rows_.cbegin(), rows_.cend(), key, [](const Row& r, qint64 k) { return r.key < k; });
    return it != rows_.cend() && it->key == key ? int(it - rows_.cbegin()) : -1;
}

QList<mail::HeaderRow> ReaderListModel::allRows() const
{
    QList<mail::HeaderRow> out;
    out.reserve(rows_.size());
    for (const Row& r : rows_)
        out.append(r.header);
    return out;
}

int ReaderListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ReaderListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(std::size(Headers)); }

QVariant ReaderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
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
            return QString::number(h.size) + QStringLiteral(" Byte");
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
