#include "windows/ReaderListModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using zarvo::mail::HeaderRow;
using zarvo::windows::ReaderListModel;

namespace {

QString isoDate(const QDateTime& date) { return date.toString(Qt::ISODate); }

HeaderRow rowNumbered(int n)
{
    return HeaderRow{n,
                     "uid-" + QByteArray::number(n),
                     QStringLiteral("s%1@zarvo.example").arg(n),
                     QStringLiteral("Salam %1 ə").arg(n),
                     QDateTime(QDate(2009, 3, 5), QTime(14, 7, n % 60)),
                     1000 + n};
}

}  // namespace

class TestReaderListModel : public QObject {
    Q_OBJECT

private slots:
    // A row shows the four texts and keeps what finding its message again needs.
    void rowTextsAndRoles()
    {
        ReaderListModel model(isoDate);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.append(rowNumbered(7));
        model.flush();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 4);
        const QStringList headers{"Kimdən", "Başlıq", "Tarix", "Ölçü"};
        QStringList texts, shownHeaders;
        for (int c = 0; c < 4; ++c) {
            texts << model.index(0, c).data().toString();
            shownHeaders << model.headerData(c, Qt::Horizontal).toString();
        }
        QCOMPARE(shownHeaders, headers);
        QCOMPARE(texts, (QStringList{"s7@zarvo.example", "Salam 7 ə", "2009-03-05T14:07:07", "1007 Byte"}));
        const QModelIndex first = model.index(0, 0);
        QCOMPARE(first.data(ReaderListModel::UidRole).toByteArray(), QByteArray("uid-7"));
        QCOMPARE(first.data(ReaderListModel::NumberRole).toInt(), 7);
        QCOMPARE(first.data(ReaderListModel::SizeRole).toLongLong(), 1007);
        QCOMPARE(first.data(ReaderListModel::DateRole).toDateTime(), rowNumbered(7).date);
        const HeaderRow back = model.rowAt(0);
        QCOMPARE(back.uid, QByteArray("uid-7"));
        QCOMPARE(back.subject, rowNumbered(7).subject);
        QCOMPARE(model.flags(first), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    }

    // Rows handed over at once come in as one batch, the first at once; the later ones after
    // FlushMs, or at flush(). A view is never laid out once a row.
    void rowsComeInBatches()
    {
        ReaderListModel model(isoDate);
        QTreeView view;
        view.setModel(&model);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        for (int n = 1; n <= 5000; ++n)
            model.append(rowNumbered(n));
        QCOMPARE(model.rowCount(), 0);  // nothing before the event loop turns
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 5000, 2000);
        QCOMPARE(inserted.size(), 1);
        model.append(rowNumbered(5001));
        model.append(rowNumbered(5002));
        QCOMPARE(model.rowCount(), 5000);  // the next batch waits its turn
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 5002, 2000);
        QCOMPARE(inserted.size(), 2);
        model.append(rowNumbered(5003));
        model.flush();
        QCOMPARE(model.rowCount(), 5003);
        QCOMPARE(model.allRows().size(), 5003);
        QCOMPARE(model.allRows().last().number, 5003);
    }

    // A row is found again by its key after others went; a cleared model forgets what was queued.
    void keysRemovalAndClear()
    {
        ReaderListModel model(isoDate);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int n = 1; n <= 4; ++n)
            model.append(rowNumbered(n));
        model.flush();
        const qint64 third = model.keyAt(2);
        model.removeRowAt(1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.rowOfKey(third), 1);
        QCOMPARE(model.rowAt(1).number, 3);
        model.removeRowAt(1);
        QCOMPARE(model.rowOfKey(third), -1);
        model.removeRowAt(7);  // no such row: nothing happens
        QCOMPARE(model.rowCount(), 2);
        model.append(rowNumbered(9));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QTest::qWait(ReaderListModel::FlushMs * 2);
        QCOMPARE(model.rowCount(), 0);
        // Keys never come back: a row listed after the clear is not taken for one before it.
        model.append(rowNumbered(1));
        model.flush();
        QVERIFY(model.keyAt(0) > third);
    }
};

QTEST_MAIN(TestReaderListModel)
#include "tst_ReaderListModel.moc"
