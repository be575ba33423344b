#include "desktop/X11Activation.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#ifndef Q_OS_WIN
#include <xcb/xcb.h>
#endif

namespace zarvo::desktop {

std::optional<quint32> startupIdTime(const QString& startupId)
{
    static const QRegularExpression time(QStringLiteral("_TIME([0-9]{1,10})$"));
    const QRegularExpressionMatch m = time.match(startupId);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const quint32 value = m.captured(1).toUInt(&ok);
    // Zero is X11's CurrentTime: no time of any action.
    if (!ok || value == 0)
        return std::nullopt;
    return value;
}

bool activateWithStartupId(QWidget* window, const QString& startupId)
{
#ifdef Q_OS_WIN
    // No X11 there; the second start lets this one take the foreground instead.
    Q_UNUSED(window);
    Q_UNUSED(startupId);
    return false;
#else
    // The offscreen platform answers for X11 too, with no connection.
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    const std::optional<quint32> time = startupIdTime(startupId);
    if (!connection || !window || !time)
        return false;
    static constexpr char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!atom)
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom->atom;
    message.data.data32[0] = 1;  // from an application, not a pager
    message.data.data32[1] = *time;
    message.data.data32[2] = 0;  // no window of ours has the focus
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
#endif
}

}  // namespace zarvo::desktop
