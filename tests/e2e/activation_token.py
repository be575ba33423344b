#!/usr/bin/python3
"""Prints an xdg-activation token from the Wayland compositor, as a launcher gets one for the
program it starts (XDG_ACTIVATION_TOKEN).

    activation_token.py [--app-id ID] [--launcher]

A small Wayland client over libwayland-client (ctypes, no bindings needed): binds
xdg_activation_v1, asks for a token and prints it. Exit code 1 when the compositor offers no
xdg-activation or gives no token within five seconds.

--launcher: as a launcher the user works in does it, for compositors that grant the focus only
to a token from the focused window's latest key (mutter): maps a small window of its own,
prints "ready" once it has the keyboard focus, waits for a key, asks for the token with that
key's serial, its seat and its window, prints it and stays (the token dies with the window)
until its standard input closes. Each wait is bounded (30 s).
"""

import argparse
import ctypes as C
import mmap
import os
import select
import sys
import time

wl = C.CDLL("libwayland-client.so.0")


class Message(C.Structure):
    _fields_ = [("name", C.c_char_p), ("signature", C.c_char_p), ("types", C.c_void_p)]


class Interface(C.Structure):
    pass


Interface._fields_ = [("name", C.c_char_p), ("version", C.c_int), ("method_count", C.c_int),
                      ("methods", C.POINTER(Message)), ("event_count", C.c_int), ("events", C.POINTER(Message))]


def messages(*specs):
    arr = (Message * len(specs))()
    keep = []
    for i, (name, sig, types) in enumerate(specs):
        t = (C.c_void_p * max(1, len(types)))(*[C.addressof(x) if x is not None else None for x in types])
        keep.append(t)
        arr[i] = Message(name.encode(), sig.encode(), C.cast(t, C.c_void_p))
    return arr, keep


wl_surface = Interface.in_dll(wl, "wl_surface_interface")
wl_seat = Interface.in_dll(wl, "wl_seat_interface")
wl_registry = Interface.in_dll(wl, "wl_registry_interface")

token_iface = Interface()
token_methods, k1 = messages(("set_serial", "uo", [None, wl_seat]), ("set_app_id", "s", [None]),
                             ("set_surface", "o", [wl_surface]), ("commit", "", []), ("destroy", "", []))
token_events, k2 = messages(("done", "s", [None]))
token_iface.name, token_iface.version = b"xdg_activation_token_v1", 1
token_iface.method_count, token_iface.methods = 5, token_methods
token_iface.event_count, token_iface.events = 1, token_events

wl_compositor = Interface.in_dll(wl, "wl_compositor_interface")
wl_shm = Interface.in_dll(wl, "wl_shm_interface")
wl_shm_pool = Interface.in_dll(wl, "wl_shm_pool_interface")
wl_buffer = Interface.in_dll(wl, "wl_buffer_interface")
wl_keyboard = Interface.in_dll(wl, "wl_keyboard_interface")

# xdg-shell, version 1, as far as a plain window needs it.
xdg_toplevel_iface = Interface()
toplevel_methods, k5 = messages(("destroy", "", []), ("set_parent", "?o", [None]), ("set_title", "s", [None]),
                                ("set_app_id", "s", [None]))
toplevel_events, k6 = messages(("configure", "iia", [None, None, None]), ("close", "", []))
xdg_toplevel_iface.name, xdg_toplevel_iface.version = b"xdg_toplevel", 1
xdg_toplevel_iface.method_count, xdg_toplevel_iface.methods = 4, toplevel_methods
xdg_toplevel_iface.event_count, xdg_toplevel_iface.events = 2, toplevel_events

xdg_surface_iface = Interface()
xsurface_methods, k7 = messages(("destroy", "", []), ("get_toplevel", "n", [xdg_toplevel_iface]),
                                ("get_popup", "n?oo", [None, None, None]), ("set_window_geometry", "iiii", [None] * 4),
                                ("ack_configure", "u", [None]))
xsurface_events, k8 = messages(("configure", "u", [None]))
xdg_surface_iface.name, xdg_surface_iface.version = b"xdg_surface", 1
xdg_surface_iface.method_count, xdg_surface_iface.methods = 5, xsurface_methods
xdg_surface_iface.event_count, xdg_surface_iface.events = 1, xsurface_events

xdg_wm_base_iface = Interface()
base_methods, k9 = messages(("destroy", "", []), ("create_positioner", "n", [None]),
                            ("get_xdg_surface", "no", [xdg_surface_iface, wl_surface]), ("pong", "u", [None]))
base_events, k10 = messages(("ping", "u", [None]))
xdg_wm_base_iface.name, xdg_wm_base_iface.version = b"xdg_wm_base", 1
xdg_wm_base_iface.method_count, xdg_wm_base_iface.methods = 4, base_methods
xdg_wm_base_iface.event_count, xdg_wm_base_iface.events = 1, base_events

activation_iface = Interface()
activation_methods, k3 = messages(("destroy", "", []), ("get_activation_token", "n", [token_iface]),
                                  ("activate", "so", [None, wl_surface]))
activation_iface.name, activation_iface.version = b"xdg_activation_v1", 1
activation_iface.method_count, activation_iface.methods = 3, activation_methods
activation_iface.event_count, activation_iface.events = 0, None

wl.wl_display_connect.restype = C.c_void_p
wl.wl_display_connect.argtypes = [C.c_char_p]
wl.wl_display_roundtrip.argtypes = [C.c_void_p]
wl.wl_display_dispatch.argtypes = [C.c_void_p]
wl.wl_display_flush.argtypes = [C.c_void_p]
wl.wl_display_disconnect.argtypes = [C.c_void_p]
wl.wl_proxy_marshal_flags.restype = C.c_void_p
wl.wl_proxy_get_version.argtypes = [C.c_void_p]
wl.wl_proxy_get_version.restype = C.c_uint32
wl.wl_proxy_add_listener.argtypes = [C.c_void_p, C.c_void_p, C.c_void_p]

GLOBAL = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_uint32, C.c_char_p, C.c_uint32)
GLOBAL_REMOVE = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_uint32)
DONE = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_char_p)
SERIAL = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_uint32)
NOTHING = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p)
TOPLEVEL_CONFIGURE = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_int32, C.c_int32, C.c_void_p)
KEYMAP = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_uint32, C.c_int32, C.c_uint32)
ENTER = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_uint32, C.c_void_p, C.c_void_p)
LEAVE = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_uint32, C.c_void_p)
KEY = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_uint32, C.c_uint32, C.c_uint32, C.c_uint32)
REPEAT = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_int32, C.c_int32)
MODIFIERS = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_uint32, C.c_uint32, C.c_uint32, C.c_uint32, C.c_uint32)


def marshal(proxy, opcode, iface, version, *args):
    return wl.wl_proxy_marshal_flags(C.c_void_p(proxy), C.c_uint32(opcode),
                                     C.c_void_p(C.addressof(iface)) if iface is not None else None,
                                     C.c_uint32(version), C.c_uint32(0), *args)


def listen(proxy, keep, *callbacks):
    """Adds a listener of callbacks to proxy; keep holds them as long as the proxy lives."""
    table = (C.c_void_p * len(callbacks))(*[C.cast(cb, C.c_void_p) for cb in callbacks])
    keep += [table, *callbacks]
    wl.wl_proxy_add_listener(proxy, table, None)


def wait(display, until, what):
    deadline = time.time() + 30
    while not until():
        if time.time() > deadline:
            raise SystemExit(f"no {what} within 30 s")
        wl.wl_display_roundtrip(display)
        time.sleep(0.02)


def launcher_window(display, registry, globals_, keep):
    """Maps a small window and waits for a key in it: returns (seat, surface, key serial)."""
    compositor = marshal(registry, 0, wl_compositor, 4, C.c_uint32(globals_[b"wl_compositor"]),
                         C.c_char_p(b"wl_compositor"), C.c_uint32(4), None)
    shm = marshal(registry, 0, wl_shm, 1, C.c_uint32(globals_[b"wl_shm"]), C.c_char_p(b"wl_shm"), C.c_uint32(1), None)
    seat = marshal(registry, 0, wl_seat, 7, C.c_uint32(globals_[b"wl_seat"]), C.c_char_p(b"wl_seat"), C.c_uint32(7), None)
    state = {}
    listen(seat, keep, SERIAL(lambda d, st, caps: state.update(caps=caps)), DONE(lambda *a: None))
    base = marshal(registry, 0, xdg_wm_base_iface, 1, C.c_uint32(globals_[b"xdg_wm_base"]), C.c_char_p(b"xdg_wm_base"),
                   C.c_uint32(1), None)
    listen(base, keep, SERIAL(lambda d, b, serial: marshal(b, 3, None, 1, C.c_uint32(serial))))
    surface = marshal(compositor, 0, wl_surface, 4, None)
    xsurface = marshal(base, 2, xdg_surface_iface, 1, None, C.c_void_p(surface))
    toplevel = marshal(xsurface, 1, xdg_toplevel_iface, 1, None)
    marshal(toplevel, 2, None, 1, C.c_char_p(b"launcher"))

    def configured(d, x, serial):
        marshal(x, 4, None, 1, C.c_uint32(serial))
        state["configured"] = True

    listen(xsurface, keep, SERIAL(configured))
    listen(toplevel, keep, TOPLEVEL_CONFIGURE(lambda *a: None), NOTHING(lambda *a: None))
    marshal(surface, 6, None, 4)  # commit: the first configure comes
    wait(display, lambda: state.get("configured"), "configure")
    w, h = 160, 60
    fd = os.memfd_create("launcher")
    os.ftruncate(fd, w * h * 4)
    with mmap.mmap(fd, w * h * 4) as m:
        m.write(bytes((0x80, 0x40, 0x20, 0xff)) * (w * h))
    pool = marshal(shm, 0, wl_shm_pool, 1, None, C.c_int32(fd), C.c_int32(w * h * 4))
    buffer = marshal(pool, 0, wl_buffer, 1, None, C.c_int32(0), C.c_int32(w), C.c_int32(h), C.c_int32(w * 4),
                     C.c_uint32(1))  # XRGB8888
    os.close(fd)
    marshal(surface, 1, None, 4, C.c_void_p(buffer), C.c_int32(0), C.c_int32(0))  # attach
    marshal(surface, 2, None, 4, C.c_int32(0), C.c_int32(0), C.c_int32(w), C.c_int32(h))  # damage
    marshal(surface, 6, None, 4)
    # Asked for only once the seat has one: mutter 43 fails on a keyboard asked of a seat without.
    wait(display, lambda: state.get("caps", 0) & 2, "keyboard on the seat")
    keyboard = marshal(seat, 1, wl_keyboard, 7, None)

    def keymap(d, k, fmt, fd, size):
        os.close(fd)

    def key(d, k, serial, t, code, pressed):
        state["key"] = serial

    listen(keyboard, keep, KEYMAP(keymap), ENTER(lambda d, k, serial, surf, keys: state.update(focused=True)),
           LEAVE(lambda d, k, serial, surf: state.update(focused=False)), KEY(key), MODIFIERS(lambda *a: None),
           REPEAT(lambda *a: None))
    wait(display, lambda: state.get("focused"), "keyboard focus")
    print("ready", flush=True)
    wait(display, lambda: "key" in state, "key")
    # The release's serial is the seat's latest.
    time.sleep(0.3)
    wl.wl_display_roundtrip(display)
    return seat, surface, state["key"]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app-id", default="")
    p.add_argument("--launcher", action="store_true")
    args = p.parse_args()
    display = wl.wl_display_connect(None)
    if not display:
        print("no Wayland display", file=sys.stderr)
        return 1
    registry = marshal(display, 1, wl_registry, 1, None)  # wl_display.get_registry
    found = {}

    def on_global(data, reg, name, interface, version):
        if interface == b"xdg_activation_v1":
            found["name"] = name
        found.setdefault(interface, name)

    # The callbacks must outlive the listener that points at them.
    callbacks = [GLOBAL(on_global), GLOBAL_REMOVE(lambda *a: None)]
    listener = (C.c_void_p * 2)(*[C.cast(cb, C.c_void_p) for cb in callbacks])
    wl.wl_proxy_add_listener(registry, listener, None)
    wl.wl_display_roundtrip(display)
    if "name" not in found:
        print("the compositor offers no xdg_activation_v1", file=sys.stderr)
        return 1
    activation = marshal(registry, 0, activation_iface, 1, C.c_uint32(found["name"]),
                         C.c_char_p(b"xdg_activation_v1"), C.c_uint32(1), None)
    keep = []
    if args.launcher:
        seat, surface, serial = launcher_window(display, registry, found, keep)
    token = marshal(activation, 1, token_iface, 1, None)
    got = {}

    def on_done(data, tok, text):
        got["token"] = text.decode()

    done_cb = DONE(on_done)
    token_listener = (C.c_void_p * 1)(C.cast(done_cb, C.c_void_p))
    wl.wl_proxy_add_listener(token, token_listener, None)
    if args.app_id:
        marshal(token, 1, None, 1, C.c_char_p(args.app_id.encode()))
    if args.launcher:
        marshal(token, 0, None, 1, C.c_uint32(serial), C.c_void_p(seat))
        marshal(token, 2, None, 1, C.c_void_p(surface))
    marshal(token, 3, None, 1)  # commit
    deadline = time.time() + 5
    while "token" not in got and time.time() < deadline:
        wl.wl_display_roundtrip(display)
    if "token" not in got:
        print("no token came", file=sys.stderr)
        return 1
    print(got["token"], flush=True)
    if args.launcher:
        # Kept on screen (and answering the compositor's pings) until the one who asked is done.
        while True:
            if select.select([sys.stdin], [], [], 0.2)[0] and not sys.stdin.readline():
                break
            wl.wl_display_roundtrip(display)
    wl.wl_display_disconnect(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
