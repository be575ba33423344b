/*
 * Shows one reusable balloon window. Both show methods run the same three steps: fill stops the
 * old time-out, hides the window and sizes it to its new content, then it is moved, then showFor
 * shows it and starts the timer. The order matters, because the position is worked out from the
 * size that fill leaves. A time-out or a mouse press hides the window but keeps it for the next
 * balloon.
 */
#include "desktop/BalloonTip.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace zarvo::desktop {

namespace {

constexpr int Gap = 4;     // between the balloon and the tray icon
constexpr int Margin = 8;  // from the screen's edge when the icon's place is unknown

}  // namespace

BalloonTip::BalloonTip()
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , icon_(new QLabel(this))
    , title_(new QLabel(this))
    , text_(new QLabel(this))
{
    setObjectName(QStringLiteral("balloon"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The tool-tip colours inside a grey line, which shows on a dark desktop as on a light one.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    // A plain QFrame draws its line in the WindowText colour, so the frame gets a palette with
    // grey there. The labels are given the other palette below, or they would inherit grey text.
    QPalette frame = colours;
    frame.setColor(QPalette::WindowText, colours.color(QPalette::Dark));
    setPalette(frame);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);

    for (QLabel* label : {icon_, title_, text_})
        label->setPalette(colours);
    icon_->setObjectName(QStringLiteral("balloonIcon"));
    title_->setObjectName(QStringLiteral("balloonTitle"));
    text_->setObjectName(QStringLiteral("balloonText"));
    title_->setTextFormat(Qt::PlainText);
    text_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    text_->setWordWrap(true);
    // About forty characters a line: the 255 characters of a long text stay a small block.
    text_->setMaximumWidth(fontMetrics().averageCharWidth() * 40);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setHorizontalSpacing(6);
    layout->addWidget(icon_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(title_, 0, 1);
    layout->addWidget(text_, 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
}

void BalloonTip::showBalloon(const QString& title, const QString& text, const QIcon& icon, int timeoutMs, const QRect& anchor)
{
    fill(title, text, icon);
    place(anchor);
    showFor(timeoutMs);
}

void BalloonTip::showBalloonIn(const QString& title, const QString& text, const QIcon& icon, int timeoutMs, const QRect& window)
{
    fill(title, text, icon);
    const QSize size = frameSize();
    // right() is the last pixel inside, hence the + 1. In a window from x 0 and 800 wide, a
    // balloon 200 wide goes to 800 - 8 - 200 = 592. The max keeps the top left corner inside when
    // the window is smaller than the balloon.
    move(std::max(window.left(), window.right() + 1 - Margin - size.width()),
         std::max(window.top(), window.bottom() + 1 - Margin - size.height()));
    showFor(timeoutMs);
}

void BalloonTip::fill(const QString& title, const QString& text, const QIcon& icon)
{
    // A timer still running for the previous balloon would hide the new one too early.
    timer_.stop();
    hide();
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    icon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(side, side), devicePixelRatioF()));
    // Hidden labels take no room in the layout, so adjustSize below shrinks the balloon to the
    // parts that are there.
    icon_->setVisible(!icon.isNull());
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
    text_->setText(text);
    text_->setVisible(!text.isEmpty());
    adjustSize();
}

void BalloonTip::showFor(int timeoutMs)
{
    show();
    if (timeoutMs > 0)
        timer_.start(timeoutMs);
}

void BalloonTip::place(const QRect& anchor)
{
    // A valid rectangle whose centre lies on no screen counts as unknown too, and the corner of
    // the primary screen is used.
    const bool known = anchor.isValid() && QGuiApplication::screenAt(anchor.center());
    QScreen* screen = known ? QGuiApplication::screenAt(anchor.center()) : QGuiApplication::primaryScreen();
    // Without a screen the balloon stays at the position it had.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = frameSize();
    QPoint at;
    // Centred on the icon for now: an icon centred at x 1900 gives 1750 for a balloon 300 wide,
    // and on a free area 1920 wide the limit below brings that back to 1620.
    if (known) {
        // Beside the icon, on the side towards the middle of the screen.
        at.setX(anchor.center().x() - size.width() / 2);
        // With the icon's top at 1050 in the lower half, a balloon 100 high goes to 1050 - 4 - 100
        // = 946 and ends 4 pixels above the icon.
        at.setY(anchor.center().y() > area.center().y() ? anchor.top() - Gap - size.height() : anchor.bottom() + 1 + Gap);
    } else {
        at = QPoint(area.right() + 1 - Margin - size.width(), area.bottom() + 1 - Margin - size.height());
    }
    // Wholly on the free area; a balloon wider than it keeps its left edge on it.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    move(at);
}

void BalloonTip::mousePressEvent(QMouseEvent* event)
{
    // Hidden before the signal goes out, so that a balloon shown by a slot of clicked() is not
    // hidden again here.
    timer_.stop();
    hide();
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

}  // namespace zarvo::desktop
