#pragma once

#include <QLatin1String>
#include <QListWidget>
#include <QStringList>
#include <QTest>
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

// Typed key by key; letters beyond Latin-1 arrive as the text of a key press, as a keyboard
// layout delivers them (QTest::keyClicks takes Latin-1 only).
inline void typeKeys(QWidget* field, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline QStringList itemTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

}  // namespace zarvo::test
