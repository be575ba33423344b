#!/usr/bin/python3
"""A desktop's D-Bus side for the end-to-end run, on a private session bus.

    sni_desktop.py RECORD.json [--notifications-only | --late-watcher]

Owns org.kde.StatusNotifierWatcher (with a host registered, so that Qt puts its tray icon
there as it does under KDE Plasma, GNOME's AppIndicator extension, XFCE or Cinnamon) and
org.freedesktop.Notifications, which answers as a notification daemon does and records what
it receives. RECORD.json is rewritten after every change: {"ready", "items", "notifications"}.
With --notifications-only there is no watcher: a desktop with a notification service and no
tray (sway without a bar, GNOME). A click on a notification is played with the test's own
method org.zarvo.Test.Invoke(id, action), which emits ActionInvoked as a daemon would.
With --late-watcher the watcher takes its name only at the test's org.zarvo.Test.StartWatcher(),
as a desktop's shell that starts after the program.
"""

import json
import os
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

NOTIFY_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""

TEST_XML = """
<node><interface name="org.zarvo.Test">
  <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  <method name="StartWatcher"/>
</interface></node>"""

record_path = sys.argv[1]
notifications_only = "--notifications-only" in sys.argv[2:]
late_watcher = "--late-watcher" in sys.argv[2:]
state = {"ready": False, "items": [], "notifications": []}
next_id = [1]


def save():
    tmp = record_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f, ensure_ascii=False)
    os.replace(tmp, record_path)


def watcher_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = params.unpack()
        # Qt passes its bus name; others pass an object path on the sender's connection.
        if service.startswith("/"):
            service = sender + service
        state["items"].append({"service": service, "sender": sender})
        save()
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
    invocation.return_value(None)


def watcher_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [i["service"] for i in state["items"]])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def notify_call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        nid = replaces if replaces else next_id[0]
        if not replaces:
            next_id[0] += 1
        state["notifications"].append({"app": app, "replaces_id": replaces, "id": nid, "icon": icon,
                                       "summary": summary, "body": body, "timeout": timeout,
                                       "actions": list(actions),
                                       "hints": {k: v for k, v in hints.items() if isinstance(v, (str, bool, int))}})
        save()
        invocation.return_value(GLib.Variant("(u)", (nid,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("recorder", "zarvo-e2e", "1", "1.2")))
    else:
        invocation.return_value(None)


def own_watcher():
    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                     None, on_name, on_lost)


def test_call(conn, sender, path, iface, method, params, invocation):
    if method == "StartWatcher":
        own_watcher()
        invocation.return_value(None)
        return
    nid, action = params.unpack()
    conn.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                     GLib.Variant("(us)", (nid, action)))
    invocation.return_value(None)


owned = set()
wanted = 1 if notifications_only or late_watcher else 2


def on_bus(conn, name):
    watcher = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
    notify = Gio.DBusNodeInfo.new_for_xml(NOTIFY_XML).interfaces[0]
    conn.register_object("/StatusNotifierWatcher", watcher, watcher_call, watcher_get, None)
    conn.register_object("/org/freedesktop/Notifications", notify, notify_call, None, None)
    test = Gio.DBusNodeInfo.new_for_xml(TEST_XML).interfaces[0]
    conn.register_object("/org/freedesktop/Notifications", test, test_call, None, None)


def on_name(conn, name):
    owned.add(name)
    if len(owned) >= wanted:
        state["ready"] = True
        save()


def on_lost(conn, name):
    sys.exit(f"sni_desktop: lost or could not own {name}")


if not notifications_only and not late_watcher:
    own_watcher()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, on_lost)
save()
GLib.MainLoop().run()
