// The focus mark: drawn wholly inside the rect it is given at every scale, so that nothing of it
// stays behind where a row repaints only itself once the focus has left.

#include "desktop/FocusStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QTest>
#include <QTreeView>

using zarvo::desktop::FocusStyle;

class FocusStyleTest : public QObject {
    Q_OBJECT

private slots:
    void markStaysInsideItsRect_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("1.5x") << 1.5;
        QTest::newRow("2x") << 2.0;
    }

    void markStaysInsideItsRect()
    {
        QFETCH(qreal, scale);
        FocusStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
        const QSize logical(60, 40);
        QImage image((QSizeF(logical) * scale).toSize(), QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::red);
        const QRect row(10, 10, 40, 16);
        {
            QPainter painter(&image);
            QStyleOptionFocusRect mark;
            mark.rect = row;
            style.drawPrimitive(QStyle::PE_FrameFocusRect, &mark, &painter);
        }
        const QRect inside(QPointF(row.topLeft()).toPoint() * scale, (QSizeF(row.size()) * scale).toSize());
        int outside = 0;
        int marked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool red = image.pixel(x, y) == QColor(Qt::red).rgb();
                if (!inside.contains(x, y) && !red)
                    ++outside;
                if (inside.contains(x, y) && !red)
                    ++marked;
            }
        }
        QCOMPARE(outside, 0);
        // Both lines on every side, the row's middle left alone.
        QVERIFY(marked > 0);
        QCOMPARE(QColor(image.pixel(inside.left(), inside.center().y())), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(inside.center())), QColor(Qt::red));
        QCOMPARE(QColor(image.pixel(inside.left(), inside.bottom())), QColor(Qt::black));
    }

    // A list's rows hold a full line of letters between the mark's upper and lower sides: the
    // mark covers no descender of the focused row (the reader's small font left none).
    void rowsHaveRoomForTheMark_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("7pt") << 7;
        QTest::newRow("8pt") << 8;
        QTest::newRow("12pt") << 12;
    }

    void rowsHaveRoomForTheMark()
    {
        QFETCH(int, pointSize);
        FocusStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("rəşad gəlməyəcək, çay içəcəyik")));
        model.appendRow(new QStandardItem(QStringLiteral("yoxlayın")));
        QTreeView view;
        view.setStyle(&style);
        QFont font = view.font();
        font.setPointSize(pointSize);
        view.setFont(font);
        view.setModel(&model);
        view.resize(300, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect row = view.visualRect(model.index(0, 0));
        const QFontMetrics metrics(font);
        QVERIFY2(row.height() >= metrics.height() + 2 * FocusStyle::MarkWidth,
                 qPrintable(QStringLiteral("row %1 px, letters %2 px").arg(row.height()).arg(metrics.height())));
    }
};

QTEST_MAIN(FocusStyleTest)
#include "tst_FocusStyle.moc"
