#include "desktop/ListFocus.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

namespace zarvo::desktop {

namespace {

const QString KeeperName = QStringLiteral("zarvoCurrentWhileAway");

class CurrentWhileAway : public QObject {
public:
    explicit CurrentWhileAway(QAbstractItemView* view) : QObject(view), view_(view)
    {
        setObjectName(KeeperName);
        view->installEventFilter(this);
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &CurrentWhileAway::currentChanged);
    }

    QModelIndex current() const { return away() ? QModelIndex(kept_) : view_->currentIndex(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The view's destruction takes its focus from it in ~QWidget, where it is a view no
        // more: there is nothing left to keep.
        if (!qobject_cast<QAbstractItemView*>(watched))
            return false;
        // A popup menu of the list takes the keys without taking the focus from it: its items
        // act on the current row, which stays.
        if (event->type() == QEvent::FocusOut && away()) {
            kept_ = view_->currentIndex();
            setAside();
        } else if (event->type() == QEvent::FocusIn && kept_.isValid()) {
            // Before the view's own focus handling, which would make the first row current.
            const QModelIndex back = kept_;
            kept_ = QPersistentModelIndex();
            view_->selectionModel()->setCurrentIndex(back, QItemSelectionModel::NoUpdate);
        }
        return false;
    }

private:
    bool away() const { return !view_->hasFocus(); }

    // The program (a listing, a delete) chooses the current row while the focus is elsewhere.
    void currentChanged(const QModelIndex& current)
    {
        if (settingAside_ || !away())
            return;
        kept_ = current;
        setAside();
    }

    void setAside()
    {
        if (!view_->currentIndex().isValid())
            return;
        settingAside_ = true;
        view_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        settingAside_ = false;
    }

    QAbstractItemView* view_;
    QPersistentModelIndex kept_;
    bool settingAside_ = false;
};

CurrentWhileAway* keeperOf(const QAbstractItemView* view)
{
    return dynamic_cast<CurrentWhileAway*>(view->findChild<QObject*>(KeeperName, Qt::FindDirectChildrenOnly));
}

}  // namespace

void keepCurrentWhileAway(QAbstractItemView* view)
{
    if (!keeperOf(view))
        new CurrentWhileAway(view);
}

QModelIndex currentOf(const QAbstractItemView* view)
{
    const CurrentWhileAway* keeper = keeperOf(view);
    return keeper ? keeper->current() : view->currentIndex();
}

}  // namespace zarvo::desktop
