#include "desktop/Accessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QVariant>
#include <QWidget>

namespace zarvo::desktop::accessible {

namespace {

constexpr const char* RoleProperty = "zarvoAccessibleRole";
constexpr const char* PressableProperty = "zarvoPressable";

QString shownText(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return {};
}

// A window of the program, a dialog, or a status text: Qt's widget interface with the role
// it ought to have; a status text is named by what it says.
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty() && role() == QAccessible::Notification)
            s = shownText(widget());
        return s;
    }
};

bool pressable(const QWidget* w) { return w->property(PressableProperty).toBool(); }

// A picture or text that may act as a button: once it does, a button named by its own text or
// its hint, pressed by the press action as by a click; until then a picture or a text.
class PictureButtonAccessible : public QAccessibleWidget {
public:
    explicit PictureButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        if (pressable(widget()))
            return QAccessible::Button;
        return shownText(widget()).isEmpty() ? QAccessible::Graphic : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            s = shownText(widget());
            if (s.isEmpty())
                s = widget()->toolTip();
        } else if (t == QAccessible::Description && s == text(QAccessible::Name)) {
            s.clear();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable(widget()))
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && pressable(widget()) && widget()->isEnabled())
            QMetaObject::invokeMethod(widget(), "click", Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction())
            return {QStringLiteral("space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// Qt names a combo box by its value on Linux and leaves its label to the "labelled by"
// relation, which not every reader follows: this one is named by its label and tells its
// value as the value.
class NamedComboAccessible : public QAccessibleWidget {
public:
    explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return box()->isEditable() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = box()->isEditable();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    const auto r = QAccessible::Role(role.toInt());
    if (r == QAccessible::Button)
        return new PictureButtonAccessible(w);
    if (auto* box = qobject_cast<QComboBox*>(w); box && r == QAccessible::ComboBox)
        return new NamedComboAccessible(box);
    return new RoleAccessible(w, r);
}

}  // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setRole(QWidget* widget, QAccessible::Role role)
{
    install();
    widget->setProperty(RoleProperty, int(role));
    // An interface made before the role was set goes, so that the next question gets one with
    // the role. Qt makes and keeps one at the first change event even while no reader listens
    // (a label hidden as it is built), so this holds whether or not a reader is there yet.
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void setPressable(QWidget* widget, bool pressable)
{
    widget->setProperty(PressableProperty, pressable);
    QAccessible::State changed;
    changed.focusable = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void nameByLabel(QLabel* label, QWidget* field)
{
    label->setBuddy(field);
    QString name = label->text().trimmed();
    while (name.endsWith(QLatin1Char(':')))
        name = name.chopped(1).trimmed();
    field->setAccessibleName(name);
    if (auto* box = qobject_cast<QComboBox*>(field)) {
        setRole(box, QAccessible::ComboBox);
        // Its own field says what the box is, not "text".
        if (box->lineEdit())
            box->lineEdit()->setAccessibleName(name);
    }
}

void announce(QWidget* status)
{
    if (!status->isVisible())
        return;
    // Readers speak a notification when it becomes showing; a new text in one already shown
    // is told the same way.
    QAccessibleEvent shown(status, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent alert(status, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace zarvo::desktop::accessible
