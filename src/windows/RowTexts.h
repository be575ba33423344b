#pragma once

#include <QDateTime>
#include <QString>

namespace zarvo::windows {

// What the reader's rows show of a message's date and size.

// "dd/mm/yyyy hh:mm:ss" of a local time, "/" and ":" replaced by the system's date and time
// separators (or those set for a test; empty puts the system's back). Empty for no date.
QString rowDateText(const QDateTime& local);
void setDateSeparatorsForTesting(const QString& date, const QString& time);

// "<bytes> Byte".
QString rowSizeText(qint64 size);

}  // namespace zarvo::windows
