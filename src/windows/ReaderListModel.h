#pragma once

#include "session/MailSession.h"  // mail::HeaderRow

#include <QAbstractTableModel>
#include <QList>
#include <QTimer>
#include <functional>

namespace zarvo::windows {

// The reader's message list: one compact row per message (its texts shared with the listing
// cache, none built twice), so that 50,000 rows cost what 1,000 do per row. Rows given to append
// come into the view in batches, at most every FlushMs (the first at once), and never one
// insertion per row, so the view lays itself out once a batch, not once a row.
//
// Columns: sender, subject, date, size ("N Byte"); column 0 also answers the roles below.
class ReaderListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        UidRole = Qt::UserRole,
        NumberRole,
        KeyRole,  // the row's own number for this run: a row is found again by it after a wait
        DateRole,
        SizeRole,
    };
    static constexpr int FlushMs = 50;

    // dateText: the date column's text of a row's (local) date.
    explicit ReaderListModel(std::function<QString(const QDateTime&)> dateText, QObject* parent = nullptr);

    // Queues a row behind the last; it shows at the next batch (or flush()).
    void append(const mail::HeaderRow& row);
    // Room for so many rows in all, so that a long listing never copies what it holds to grow.
    void reserve(int rows);
    // Brings every queued row in now.
    void flush();
    void clear();
    void removeRowAt(int row);

    // Of the rows shown:
    mail::HeaderRow rowAt(int row) const;
    qint64 keyAt(int row) const { return rows_.at(row).key; }
    int rowOfKey(qint64 key) const;  // -1 when gone
    QList<mail::HeaderRow> allRows() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        mail::HeaderRow header;
        qint64 key = 0;
    };

    std::function<QString(const QDateTime&)> dateText_;
    QList<Row> rows_;      // those shown first, then those queued
    qsizetype shown_ = 0;  // the rows the view knows of
    QTimer flushTimer_;
    qint64 nextKey_ = 0;
};

}  // namespace zarvo::windows
