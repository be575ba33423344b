// Activation and the end of a launch on X11, through the X server's connection (xcb).

#include "desktop/X11Activation.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zarvo::desktop {

namespace {

// The X11 connection where the program runs on X11 (the offscreen platform answers for X11
// too, with none).
xcb_connection_t* x11Connection()
{
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

bool endLaunch(QWidget* window, const QString& startupId)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || startupId.isEmpty())
        return false;
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return false;
    const QByteArray text = startupRemoveMessage(startupId);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // 20 bytes a message, the first as the beginning; to whoever watches the root's properties.
    constexpr qsizetype Piece = 20;
    for (qsizetype at = 0; at < text.size(); at += Piece) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 8;
        message.window = xcb_window_t(window->winId());
        message.type = at == 0 ? begin : more;
        std::memcpy(message.data.data8, text.constData() + at, std::min(Piece, text.size() - at));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
    return true;
}

bool activateWithStartupId(QWidget* window, const QString& startupId)
{
    xcb_connection_t* connection = x11Connection();
    const std::optional<quint32> time = startupIdTime(startupId);
    if (!connection || !window || !time)
        return false;
    const xcb_atom_t atom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom;
    message.data.data32[0] = 1;  // from an application, not a pager
    message.data.data32[1] = *time;
    message.data.data32[2] = 0;  // no window of ours has the focus
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}

}  // namespace zarvo::desktop
