#pragma once

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLatin1String>
#include <QListWidget>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QtGlobal>

namespace zarvo::test {

// A control of a window by its objectName; a missing one ends the test run, since every later
// check would only crash on it.
template <typename T = QWidget>
T* child(const QObject* window, const char* name)
{
    T* c = window->findChild<T*>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// One column of a list view's rows, top to bottom.
inline QStringList columnTexts(const QTreeWidget* tree, int column = 0)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(column);
    return out;
}

inline QStringList columnTexts(const QAbstractItemView* view, int column = 0)
{
    QStringList out;
    for (int i = 0; i < view->model()->rowCount(); ++i)
        out << view->model()->index(i, column).data().toString();
    return out;
}

// Typed key by key; letters beyond Latin-1 arrive as the text of a key press, as a keyboard
// layout delivers them (QTest::keyClicks takes Latin-1 only).
inline void typeKeys(QWidget* field, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A timer's time-out now, as if it had fallen due.
inline void fire(QTimer* timer) { QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection); }

// A window's action or menu item by its objectName, triggered as a click on it would.
inline void trigger(const QObject* window, const char* name) { child<QAction>(window, name)->trigger(); }

// Pasted from the clipboard with Ctrl+V, as the user would.
inline void paste(QWidget* field, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    QTest::keySequence(field, QKeySequence::Paste);
}

// The error boxes on show (tests that let reports open real boxes).
inline QList<QMessageBox*> openErrorBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

inline QStringList itemTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

}  // namespace zarvo::test
