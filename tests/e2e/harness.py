#!/usr/bin/python3
"""What every end-to-end driver stands on (e2e.py, a11y.py, wayland.py, the soak): the test's
account and time bounds, the failure and the log, and the desktop a run gets on X: Xvfb with
IceWM, with or without a system tray, keys for the letters the roads type, a private session bus
with the desktop's tray watcher and notification service (Desktop, a part of every Session)."""

import contextlib
import json
import os
import signal
import socket
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SNI_DESKTOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sni_desktop.py")
PY = "/usr/bin/python3"
USER, PASSWORD, DOMAIN = "demo", "demo-parol", "zarvo.example"
ADDRESS = f"{USER}@{DOMAIN}"
WATCH_MS = 6000  # the test build's mail check; the program's own is 200 s
# How long a window may take to show what a key, a click or a tick brings. Generous, since CI
# runs two tests at once on two busy cores beside a build; a state that comes ends the wait.
WAIT_S = 60
PROBE_S = 10  # how long one look through the probe may take
START_S = 180  # how long the program may take to show its main window (a start under strace -f)
NET_S = 120  # an answer that waits on the mail servers too (a login, a listing, a send)
POLL_S = 0.2
SKIP = 77

# The letters beyond ASCII that the roads type, each with its capital, given keys of their own
# (Desktop.map_keys): all of the Azerbaijani alphabet's.
TYPED_LETTERS = ["çÇ", "əƏ", "ğĞ", "ıİ", "öÖ", "şŞ", "üÜ"]


# What a desktop installation or session puts into the environment, kept out of the runs (as
# tests/CMakeLists.txt keeps it out of every test): the desktop's name (Qt picks a platform
# theme by it), plugin paths, input methods, the accessibility switch, scaling.
DESKTOP_VARIABLES = ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION",
                     "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "QT_QPA_PLATFORMTHEME",
                     "QT_STYLE_OVERRIDE", "QT_PLUGIN_PATH", "QT_IM_MODULE", "QT_IM_MODULES", "XMODIFIERS",
                     "GTK_IM_MODULE", "GTK_MODULES", "GTK3_MODULES", "GIO_EXTRA_MODULES",
                     "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "QT_SCALE_FACTOR",
                     "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
                     "QT_FONT_DPI", "QT_WAYLAND_DECORATION", "QT_WAYLAND_SHELL_INTEGRATION",
                     "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
# Until a run starts its own bus there is none: nothing falls back to the user's bus or starts
# one through dbus-launch.
NO_BUS = "unix:path=/dev/null/no-session-bus"


def isolated_environment(work):
    """This process's environment without what a desktop adds; GLib (the Python helpers, any GTK
    a plugin would bring) without the desktop's VFS, settings daemon and modules; the data and
    configuration folders Debian's own; no session bus."""
    env = {k: v for k, v in os.environ.items() if k not in DESKTOP_VARIABLES}
    no_modules = os.path.join(work, "no-gio-modules")
    os.makedirs(no_modules, exist_ok=True)
    env.update(DBUS_SESSION_BUS_ADDRESS=NO_BUS, GIO_USE_VFS="local", GSETTINGS_BACKEND="memory",
               GIO_MODULE_DIR=no_modules, NO_AT_BRIDGE="1", XDG_DATA_DIRS="/usr/local/share:/usr/share",
               XDG_CONFIG_DIRS="/etc/xdg")
    return env


class Failed(Exception):
    pass


def keysym(letter):
    """The X keysym of a letter: its code point in Latin-1, else the Unicode keysym."""
    return ord(letter) if ord(letter) < 0x100 else 0x1000000 + ord(letter)


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise Failed(f"{' '.join(cmd[:3])}... failed ({r.returncode}): {r.stdout}{r.stderr}".strip())
    return r.stdout


class Desktop:
    """The X display, its window manager and the session bus of a run. Part of a Session: uses
    its work folder, environment, processes and waits (Driving)."""

    def start_display(self, tray, wm="icewm"):
        # A number of our own, well away from the ones desktops and xvfb-run take.
        for number in range(140 + os.getpid() % 50, 400):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{self.screen}x24", "-nolisten", "tcp",
                                     # no reset when our last client leaves: the next would be refused meanwhile
                                     "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "xvfb.log"), "a"))
            self.env["DISPLAY"] = f":{number}"
            try:
                self.wait_for(f"Xvfb to take :{number}", lambda: xvfb.poll() is not None or subprocess.run(
                    ["xprop", "-root", "-len", "0", "_NET_ACTIVE_WINDOW"], env=self.env, capture_output=True).returncode == 0,
                    15, seen=lambda: "no answer (see xvfb.log)")
            except Failed:
                pass
            else:
                if xvfb.poll() is None:
                    self.procs.append(xvfb)
                    break
            # Taken at the same moment by another server: try the next number.
            xvfb.kill()
            xvfb.wait()
        else:
            raise Failed("Xvfb did not start (see xvfb.log)")
        if wm == "mutter":
            self.start_mutter_x11(self.procs[-1])
        else:
            self.start_icewm(self.procs[-1], tray)
        self.map_keys()

    def start_icewm(self, xvfb, tray):
        # IceWM without its own Alt+F<n> window keys, so that Alt+F4 and Alt+F1 reach the
        # program (Alt+F4 is the program's Exit); with or without its system tray.
        cfg = os.path.join(self.work, "icewm")
        os.makedirs(cfg)
        keys = ["KeyWinClose", "KeyWinRaise", "KeyWinOccupyAll", "KeyWinLower", "KeyWinRestore",
                "KeyWinNext", "KeyWinMove", "KeyWinSize", "KeyWinMinimize", "KeyWinMaximize"]
        with open(os.path.join(cfg, "preferences"), "w") as f:
            f.writelines(f'{k}=""\n' for k in keys)
            f.write(f"TaskBarEnableSystemTray={1 if tray else 0}\nTaskBarShowClock=0\nShowPopupsAbovePointer=0\n")
        env = dict(self.env, ICEWM_PRIVCFG=cfg)
        wm = subprocess.Popen(["icewm"], env=env, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(self.work, "icewm.log"), "w"))
        self.procs.append(wm)
        self.wait_managed(xvfb, wm, "IceWM", "icewm.log")
        if tray:
            self.wait_for("IceWM's system tray", lambda: self.tray_owner(), seen=lambda: "no owner of _NET_SYSTEM_TRAY_S0")
        else:
            # IceWM would take the tray as it starts: watched for a while.
            self.holds("the desktop has no system tray", lambda: not self.tray_owner(), 2,
                       seen=lambda: "an owner of _NET_SYSTEM_TRAY_S0")

    def start_mutter_x11(self, xvfb):
        """GNOME's window manager on its own, as plain mutter under X11: no panel, no tray."""
        rt = os.path.join(self.work, "mutter-runtime")
        os.mkdir(rt, 0o700)
        # On the run's private session bus, which mutter wants.
        env = dict(self.env, HOME=rt, XDG_RUNTIME_DIR=rt, XDG_CONFIG_HOME=os.path.join(rt, "config"),
                   GSETTINGS_BACKEND="memory")
        wm = subprocess.Popen(["mutter", "--x11", "--replace", "--sm-disable"], env=env,
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "mutter.log"), "w"))
        self.procs.append(wm)
        self.wait_managed(xvfb, wm, "mutter", "mutter.log")

    def wait_managed(self, xvfb, wm, name, log_name):
        def managed():
            if xvfb.poll() is not None or wm.poll() is not None:
                with open(os.path.join(self.work, log_name)) as f:
                    raise Failed(f"{'Xvfb' if xvfb.poll() is not None else name} ended early; {name} said: "
                                 f"{f.read().strip()[-500:]}")
            return self.xprop_root("_NET_SUPPORTING_WM_CHECK")

        self.wait_for(f"{name} to take the display", managed)

    def map_keys(self):
        """Puts the letters the tests type beyond ASCII on keys of their own. xdotool would bind
        each such letter to a spare key just before pressing it and unbind it just after; a
        program that reads the key late (a busy machine) then finds it unbound and drops the
        letter. xdotool finds a letter on a key of the keymap and presses that one. And no key
        repeats: a slow xdotool (under strace) holds a key past the repeat delay."""
        code = ("from ctypes import *\nx=CDLL('libX11.so.6')\nx.XOpenDisplay.restype=c_void_p\n"
                "x.XOpenDisplay.argtypes=[c_char_p]\nd=x.XOpenDisplay(None)\n"
                "x.XDisplayKeycodes.argtypes=[c_void_p,POINTER(c_int),POINTER(c_int)]\n"
                "lo,hi,per=c_int(),c_int(),c_int()\nx.XDisplayKeycodes(d,byref(lo),byref(hi))\n"
                "x.XGetKeyboardMapping.restype=POINTER(c_ulong)\n"
                "x.XGetKeyboardMapping.argtypes=[c_void_p,c_ubyte,c_int,POINTER(c_int)]\n"
                "m=x.XGetKeyboardMapping(d,lo.value,hi.value-lo.value+1,byref(per))\n"
                "free=[k for k in range(hi.value,lo.value-1,-1)"
                " if not any(m[(k-lo.value)*per.value+i] for i in range(per.value))]\n"
                "x.XChangeKeyboardMapping.argtypes=[c_void_p,c_int,c_int,POINTER(c_ulong),c_int]\n"
                f"pairs={[(keysym(a), keysym(b)) for a, b in TYPED_LETTERS]}\n"
                "assert len(free)>=len(pairs),'too few free keys'\n"
                "for k,(a,b) in zip(free,pairs): x.XChangeKeyboardMapping(d,k,2,(c_ulong*2)(a,b),1)\n"
                "x.XAutoRepeatOff.argtypes=[c_void_p]\nx.XAutoRepeatOff(d)\nx.XSync(d,0)\n")
        run([PY, "-c", code], env=self.env)

    def bus_services(self):
        return os.path.join(self.work, "dbus-services")

    def start_session_bus(self, all_users=False):
        """A private session bus for the program and whatever the test puts beside it. Its
        configuration is the test's own: the only service folder is bus_services() (empty
        unless the test writes service files there), so nothing the machine has installed
        can be started on it; a start may take as long as on a desktop's bus. all_users:
        open to other users too (a compositor run as another user)."""
        os.makedirs(self.bus_services(), exist_ok=True)
        config = os.path.join(self.work, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                    f"<servicedir>{self.bus_services()}</servicedir>"
                    '<limit name="service_start_timeout">120000</limit><policy context="default">'
                    + ('<allow user="*"/>' if all_users else "")
                    + '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>'
                    "</policy></busconfig>\n")
        os.chmod(config, 0o644)
        bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=open(os.path.join(self.work, "dbus.log"), "w"), text=True)
        self.procs.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise Failed("dbus-daemon did not start (see dbus.log)")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def leave_dead_notifier(self):
        """What a desktop that is installed but not running leaves on the session bus: a
        notification daemon's service file whose program never takes the name (as Plasma's
        waits for a Plasma that is not there). Each start notes its process id."""
        os.makedirs(self.bus_services(), exist_ok=True)
        script = os.path.join(self.work, "dead-notifier.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\necho $$ >> {self.dead_notifier_file()}\nexec sleep 600\n")
        os.chmod(script, 0o755)
        with open(os.path.join(self.bus_services(), "org.freedesktop.Notifications.service"), "w") as f:
            f.write(f"[D-BUS Service]\nName=org.freedesktop.Notifications\nExec={script}\n")

    def dead_notifier_file(self):
        return os.path.join(self.work, "dead-notifier-started")

    def dead_notifier_starts(self):
        try:
            with open(self.dead_notifier_file()) as f:
                return [int(line) for line in f if line.strip()]
        except OSError:
            return []

    def end_dead_notifier(self):
        for pid in self.dead_notifier_starts():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)

    def start_dbus(self, late_watcher=False):
        """A private session bus with the desktop's tray watcher and notification service (the
        watcher only at start_watcher() with late_watcher)."""
        self.start_session_bus()
        self.dbus_record = os.path.join(self.work, "dbus-record.json")
        self.procs.append(subprocess.Popen([PY, SNI_DESKTOP, self.dbus_record] + (["--late-watcher"] if late_watcher else []),
                                           env=self.env,
                                           stderr=open(os.path.join(self.work, "sni_desktop.log"), "w")))
        self.wait_for("the tray watcher and notification service on the bus",
                      lambda: (self.dbus_seen() or {}).get("ready"), seen=lambda: f"the record {self.dbus_seen()!r}")

    def start_watcher(self):
        run(["dbus-send", "--session", "--print-reply", "--type=method_call", "--dest=org.freedesktop.Notifications",
             "/org/freedesktop/Notifications", "org.zarvo.Test.StartWatcher"], env=self.env)

    def dbus_seen(self):
        try:
            with open(self.dbus_record) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def stacking(self):
        """The managed X windows, bottom to top."""
        out = run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.env)
        return [int(x.strip(), 16) for x in out.split("#", 1)[-1].split(",") if x.strip().startswith("0x")]

    def xprop_root(self, prop):
        r = subprocess.run(["xprop", "-root", prop], env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and "not found" not in r.stdout and "no such atom" not in r.stdout

    def tray_owner(self):
        # The system tray is whoever owns the selection _NET_SYSTEM_TRAY_S0.
        code = ("from ctypes import *\nx=CDLL('libX11.so.6')\nx.XOpenDisplay.restype=c_void_p\n"
                "d=x.XOpenDisplay(None)\nx.XInternAtom.argtypes=[c_void_p,c_char_p,c_int]\n"
                "x.XGetSelectionOwner.argtypes=[c_void_p,c_ulong]\n"
                "print(x.XGetSelectionOwner(d,x.XInternAtom(d,b'_NET_SYSTEM_TRAY_S0',0)))")
        r = subprocess.run([PY, "-c", code], env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and r.stdout.strip() not in ("", "0")
