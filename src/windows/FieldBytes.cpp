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
    field->setProperty(TextProperty, field->text());
}

QByteArray fieldBytes(const QLineEdit* field)
{
    const QVariant bytes = field->property(BytesProperty);
    if (bytes.isValid() && field->property(TextProperty).toString() == field->text())
        return bytes.toByteArray();
    return field->text().toUtf8();
}

}  // namespace zarvo::windows
