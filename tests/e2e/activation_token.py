#!/usr/bin/python3
"""Prints an xdg-activation token from the Wayland compositor, as a launcher gets one for the
program it starts (XDG_ACTIVATION_TOKEN).

    activation_token.py [--app-id ID]

A small Wayland client over libwayland-client (ctypes, no bindings needed): binds
xdg_activation_v1, asks for a token and prints it. Exit code 1 when the compositor offers no
xdg-activation or gives no token within five seconds.
"""

import argparse
import ctypes as C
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


def marshal(proxy, opcode, iface, version, *args):
    return wl.wl_proxy_marshal_flags(C.c_void_p(proxy), C.c_uint32(opcode),
                                     C.c_void_p(C.addressof(iface)) if iface is not None else None,
                                     C.c_uint32(version), C.c_uint32(0), *args)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app-id", default="")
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
    token = marshal(activation, 1, token_iface, 1, None)
    got = {}

    def on_done(data, tok, text):
        got["token"] = text.decode()

    done_cb = DONE(on_done)
    token_listener = (C.c_void_p * 1)(C.cast(done_cb, C.c_void_p))
    wl.wl_proxy_add_listener(token, token_listener, None)
    if args.app_id:
        marshal(token, 1, None, 1, C.c_char_p(args.app_id.encode()))
    marshal(token, 3, None, 1)  # commit
    deadline = time.time() + 5
    while "token" not in got and time.time() < deadline:
        wl.wl_display_roundtrip(display)
    if "token" not in got:
        print("no token came", file=sys.stderr)
        return 1
    print(got["token"])
    wl.wl_display_disconnect(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
