/*
 * Stores exact bytes behind a line edit's text and turns line breaks from user edits into spaces.
 * setFieldBytes leaves the bytes and the text they gave as two properties on the field, and
 * fieldBytes returns the bytes only while that text still matches.
 */
#include "windows/FieldBytes.h"

#include <QLineEdit>
#include <QVariant>

namespace zarvo::windows {

namespace {
constexpr const char* BytesProperty = "zarvoFieldBytes";
constexpr const char* TextProperty = "zarvoFieldBytesText";
}  // namespace

void setFieldBytes(QLineEdit* field, const QByteArray& bytes)
{
    field->setText(QString::fromUtf8(bytes));
    field->setProperty(BytesProperty, bytes);
    // Read back from the field, which may have altered the text, so that an untouched field
    // compares equal in fieldBytes.
    field->setProperty(TextProperty, field->text());
}

QByteArray fieldBytes(const QLineEdit* field)
{
    const QVariant bytes = field->property(BytesProperty);
    if (bytes.isValid() && field->property(TextProperty).toString() == field->text())
        return bytes.toByteArray();
    return field->text().toUtf8();
}

QString lineBreaksAsSpaces(const QString& text, int* cursor)
{
    QString out;
    out.reserve(text.size());
    const int oldCursor = cursor ? *cursor : 0;
    int newCursor = oldCursor;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            out += u' ';
            // In "a\r\nb" a cursor at 3 moves to 2; one at 2, between CR and LF, stays and ends up
            // after the space.
            if (i + 1 < oldCursor)
                --newCursor;
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            out += u' ';
        } else {
            out += c;
        }
    }
    if (cursor)
        *cursor = newCursor;
    return out;
}

void takeLineBreaksAsSpaces(QWidget* window)
{
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
            if (!text.contains(u'\r') && !text.contains(u'\n'))
                return;
            int cursor = field->cursorPosition();
            const QString oneLine = lineBreaksAsSpaces(text, &cursor);
            // setText does not emit textEdited, so this handler is not re-entered. It moves the
            // cursor, hence the restore afterwards.
            field->setText(oneLine);
            field->setCursorPosition(cursor);
        });
    }
}

}  // namespace zarvo::windows
