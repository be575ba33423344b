#!/usr/bin/python3
"""End-to-end runs of ZARVO! Live as a native Wayland client, on a headless sway.

    wayland.py sway --notifications|--no-notifications --program P --assets A --mailbox M --artifacts OUT

Starts sway with its headless backend (WLR_BACKENDS=headless, a 1280x1024 output, no bar, so
no tray) as an unprivileged user, since sway refuses root, in a private runtime folder; a
private session bus, with or without a freedesktop notification service (sni_desktop.py
--notifications-only); the test's Dovecot and SMTP server; and the program with
QT_QPA_PLATFORM=wayland. The compositor's view is read with `swaymsg -t get_tree`, the
program's through the probe (E2eProbe.cpp); keys go in through the compositor's virtual
keyboard (wtype) as a user's would; every step leaves a grim screenshot in OUT.

sway: sign in; a second program (in a folder of its own) takes the keyboard focus; the next
mail checks announce the mail, as a notification naming the program where the service is
there, else in the program's own balloon, and the keyboard focus stays where it was; the
notification's default action (or a left click on the balloon) opens the reader; a second
start in the program's folder hands over and ends, and the main window is brought forward or
marked urgent; a close request leaves the program running or ends it after saving, never
stranded; the main window's context menu offers the tray menu's items, and Ctrl+Q ends the
program.
"""

import argparse
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import PASSWORD, PY, USER, WATCH_MS, Failed, log  # noqa: E402

# sway refuses to run as root; this user exists on every Debian system and owns nothing.
COMPOSITOR_USER = "nobody"
APP_ID = "zarvo-live"
ACTIVATION_TOKEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "activation_token.py")


class WaylandSession(e2e.Session):
    """What every compositor's run shares: the private bus, the probe's acts, the program's
    starts. A compositor's session adds how it starts, how its view is read and how keys and
    the focus go in."""

    def __init__(self, args):
        super().__init__(args)
        for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SWAYSOCK", "DESKTOP_STARTUP_ID",
                     "XDG_ACTIVATION_TOKEN"):
            self.env.pop(name, None)
        self.dbus_record = None
        self.other = None
        self.other_dir = os.path.join(self.work, "other")

    def start_dbus(self, notifications):
        """A private session bus; with notifications, a notification service that records
        what it gets (and no tray watcher: sway without a bar has no tray)."""
        # Open to every user: swaybar (the tray host) runs as the compositor's user.
        self.start_session_bus(all_users=True)
        if notifications:
            self.dbus_record = os.path.join(self.work, "dbus-record.json")
            self.procs.append(subprocess.Popen([PY, e2e.SNI_DESKTOP, self.dbus_record, "--notifications-only"],
                                               env=self.env,
                                               stderr=open(os.path.join(self.work, "sni_desktop.log"), "w")))
            self.wait_for("the notification service on the bus", lambda: (self.dbus_seen() or {}).get("ready"))

    def start_program(self, name="program", extra_env=None):
        saved = self.env
        self.env = dict(self.env, **(extra_env or {}))
        try:
            return super().start_program(name)
        finally:
            self.env = saved

    def start_other(self):
        """A second copy of the program in a folder of its own: a Wayland client of its own,
        which the compositor gives the keyboard focus as it maps its window."""
        shutil.copytree(self.app_dir, self.other_dir, ignore=shutil.ignore_patterns("Zarvo.ini", "userlist.zv"))
        env = dict(self.env, ZARVO_E2E_PROBE=self.probe + "-other")
        self.other = subprocess.Popen([os.path.join(self.other_dir, "ZARVO")], cwd=self.other_dir, env=env,
                                      stdout=open(os.path.join(self.out, "other.log"), "w"), stderr=subprocess.STDOUT)
        self.procs.append(self.other)

    def activation_token(self):
        """A token from the compositor for the program a launcher starts."""
        return e2e.run([PY, ACTIVATION_TOKEN, "--app-id", APP_ID], env=self.env).strip()

    def launcher_done(self):
        pass


class SwaySession(WaylandSession):
    name = "sway"

    # ---- set-up ---------------------------------------------------------------------------

    def start_display(self, tray=False):
        user = pwd.getpwnam(COMPOSITOR_USER)
        # The compositor's runtime folder is its user's alone; the program (root, as Dovecot
        # needs) reaches its socket by full path and keeps a runtime folder of its own.
        self.sway_rt = os.path.join(self.work, "sway-runtime")
        os.mkdir(self.sway_rt, 0o700)
        os.chown(self.sway_rt, user.pw_uid, user.pw_gid)
        config = os.path.join(self.work, "sway.config")
        with open(config, "w") as f:
            # A window that brings a launcher's token gets the focus (as GNOME does); sway's
            # default only marks it urgent.
            f.write("output HEADLESS-1 resolution 1280x1024 position 0 0 scale 1\n"
                    "default_border normal\nfocus_on_window_activation focus\n")
            if tray:
                # swaybar as the StatusNotifierItem host (and watcher), no status line.
                f.write("bar {\n position top\n tray_output *\n}\n")
        os.chmod(config, 0o644)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.sway_rt, "XDG_RUNTIME_DIR": self.sway_rt,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_HEADLESS_OUTPUTS": "1", "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"]}
        self.sway = subprocess.Popen(["sway", "-c", config], env=env, user=user.pw_uid, group=user.pw_gid,
                                     extra_groups=[], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.work, "sway.log"), "w"))
        self.procs.append(self.sway)

        def sockets():
            if self.sway.poll() is not None:
                with open(os.path.join(self.work, "sway.log")) as f:
                    raise Failed(f"sway ended early: {f.read().strip()[-800:]}")
            names = os.listdir(self.sway_rt)
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            way = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            return (ipc[0], way[0]) if ipc and way else None

        ipc, way = self.wait_for("sway's sockets", sockets)
        self.app_rt = os.path.join(self.work, "app-runtime")
        os.mkdir(self.app_rt, 0o700)
        self.env.update(WAYLAND_DISPLAY=os.path.join(self.sway_rt, way), XDG_RUNTIME_DIR=self.app_rt,
                        SWAYSOCK=os.path.join(self.sway_rt, ipc), QT_QPA_PLATFORM="wayland")
        self.wait_for("sway to answer", lambda: self.outputs())
        # A keyboard that stays, as a desktop's does: each wtype's own virtual keyboard goes when
        # it ends, and a seat left without one takes the focus (and any open menu) away.
        self.procs.append(subprocess.Popen(["wtype", "-s", "3600000"], env=self.env, stderr=subprocess.DEVNULL))
        self.wait_for("the seat's keyboard", lambda: "keyboard" in json.dumps(self.swaymsg("-t", "get_seats")))

    # ---- the compositor's view --------------------------------------------------------------

    def swaymsg(self, *args, raw=False):
        out = e2e.run(["swaymsg", "-s", self.env["SWAYSOCK"], *(["-r"] if not raw else []), *args], env=self.env)
        return out if raw else json.loads(out)

    def outputs(self):
        try:
            return self.swaymsg("-t", "get_outputs")
        except (Failed, ValueError):
            return None

    def views(self, pid=None):
        """Every toplevel sway holds (tiled and floating), with its focus and urgency."""
        out = []

        def walk(node, floating=False):
            if node.get("pid") and (node.get("app_id") is not None or node.get("shell")):
                if pid is None or node["pid"] == pid:
                    out.append(dict(node, floating=floating))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)

        walk(self.swaymsg("-t", "get_tree"))
        return out

    def focused_view(self):
        return next((v for v in self.views() if v.get("focused")), None)

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.out, f"{self.shots:02d}-{name}.png")
        r = subprocess.run(["grim", path], env=self.env, capture_output=True, text=True)
        if r.returncode != 0:
            log(f"  (screenshot {name} failed: {r.stderr.strip()})")

    # ---- doing ------------------------------------------------------------------------------

    def key(self, *keys):
        """Keys in xdotool's spelling ("ctrl+q", "shift+F10", "Menu"), through the
        compositor's virtual keyboard to the focused window."""
        mods = {"ctrl": "ctrl", "shift": "shift", "alt": "alt", "super": "logo"}
        for k in keys:
            parts = k.split("+")
            cmd = ["wtype"]
            for m in parts[:-1]:
                cmd += ["-M", mods[m.lower()]]
            cmd += ["-k", parts[-1]]
            for m in reversed(parts[:-1]):
                cmd += ["-m", mods[m.lower()]]
            e2e.run(cmd, env=self.env)
            time.sleep(0.3)

    def focus(self, pid, title):
        """Gives the window the keyboard focus as a click on it would (sway's focus command)."""
        self.swaymsg(f'[pid={pid} title="^{re.escape(title)}$"] focus')

    def activate(self, cls):
        w = self.wait_for(f"the {cls} window to be shown",
                      lambda: (lambda w: w if w and w["visible"] else None)(self.window(cls)))
        for _ in range(3):
            try:
                self.focus(self.app.pid, w["title"])
            except Failed:
                pass
            try:
                self.wait_for(f'"{w["title"]}" to become the active window', lambda: (self.window(cls) or {}).get("active"), e2e.WAIT_S / 3)
                return
            except Failed:
                continue
        raise Failed(f'the window "{w["title"]}" does not become the active window')

    def focused_pid(self):
        return (self.focused_view() or {}).get("pid")

    def give_focus(self, pid):
        self.focus(pid, "ZARVO! Live")
        self.wait_for(f"the keyboard focus on {pid}", lambda: self.focused_pid() == pid)

    def mark(self):
        return {v["id"] for v in self.views(self.app.pid)}

    def new_windows(self, mark):
        """The program's toplevels that came since mark, by their titles."""
        return [v["name"] for v in self.views(self.app.pid) if v["id"] not in mark]

    def close_request(self):
        self.swaymsg(f'[pid={self.app.pid} title="^ZARVO! Live$"] kill')

    def place_other(self):
        # Both float where sway centres them; moved apart, each shows in the screenshots.
        self.swaymsg(f"[pid={self.other.pid}] move position 820 120")

    def record_failure(self):
        super().record_failure()
        try:
            with open(os.path.join(self.out, "sway-tree.json"), "w") as f:
                json.dump(self.swaymsg("-t", "get_tree"), f, indent=1)
        except Failed:
            pass
        if os.path.exists(os.path.join(self.work, "sway.log")):
            shutil.copy(os.path.join(self.work, "sway.log"), self.out)


# X keysyms of the keys the runs press on mutter (xdotool's spelling).
KEYSYMS = {"ctrl": 0xffe3, "shift": 0xffe1, "alt": 0xffe9, "super": 0xffeb, "Escape": 0xff1b, "Return": 0xff0d,
           "Menu": 0xff67, "Up": 0xff52, "F4": 0xffc1, "F10": 0xffc7, "q": 0x71}


class MutterSession(WaylandSession):
    """GNOME's compositor on its own (no shell, so no tray and no notification service of its
    own), headless with a virtual monitor with room for every window of the program side by side
    (where mutter places them is checked). It offers no screenshots without PipeWire and no
    virtual keyboard protocol: keys go in through its remote desktop service on the session bus
    (as a remote desktop client's do), and its view is read from its debug log, which names each
    window it manages (W0, W1, ...) as it stacks and focuses it and says what it allows it."""

    name = "mutter"

    def start_display(self, tray=False):
        self.mutter_rt = os.path.join(self.work, "mutter-runtime")
        os.mkdir(self.mutter_rt, 0o700)
        self.mutter_log = os.path.join(self.work, "mutter.log")
        env = {"PATH": "/usr/bin:/bin", "HOME": self.mutter_rt, "XDG_RUNTIME_DIR": self.mutter_rt,
               "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"],
               # Its defaults, not a user's dconf: the window keys (Alt+F4) are GNOME's own.
               "GSETTINGS_BACKEND": "memory", "MUTTER_VERBOSE": "1", "MUTTER_DEBUG": "focus,window-ops,window-state,stack,placement,geometry"}
        self.mutter = subprocess.Popen(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1920x1200"],
                                       env=env, stdout=subprocess.DEVNULL, stderr=open(self.mutter_log, "w"))
        self.procs.append(self.mutter)

        def socket_there():
            if self.mutter.poll() is not None:
                raise Failed(f"mutter ended early: {self.log_text()[-800:]}")
            names = [n for n in os.listdir(self.mutter_rt) if n.startswith("wayland-") and not n.endswith(".lock")]
            return names[0] if names else None

        way = self.wait_for("mutter's socket", socket_there)
        self.app_rt = os.path.join(self.work, "app-runtime")
        os.mkdir(self.app_rt, 0o700)
        self.env.update(WAYLAND_DISPLAY=os.path.join(self.mutter_rt, way), XDG_RUNTIME_DIR=self.app_rt,
                        QT_QPA_PLATFORM="wayland")
        self.owners = {}  # mutter's window name -> the pid of the program that mapped it
        self.start_keyboard()

    def start_keyboard(self):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def session():
            try:
                return self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                          "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, None, 0, 5000,
                                          None).unpack()[0]
            except GLib.Error:
                return None

        self.rd = self.wait_for("mutter's remote desktop service", session)
        self.rd_call("Start")
        # The seat has a keyboard from the first key on: before the program asks for one.
        self.key("shift")

    def rd_call(self, method, args=None):
        self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.rd, "org.gnome.Mutter.RemoteDesktop.Session", method,
                           args, None, 0, 5000, None)

    def key(self, *keys):
        for k in keys:
            syms = [KEYSYMS[p.lower() if p.lower() in KEYSYMS else p] for p in k.split("+")]
            for sym in syms:
                self.rd_call("NotifyKeyboardKeysym", self.GLib.Variant("(ub)", (sym, True)))
            for sym in reversed(syms):
                self.rd_call("NotifyKeyboardKeysym", self.GLib.Variant("(ub)", (sym, False)))
            time.sleep(0.3)

    def shot(self, name):
        # No screencopy on mutter and no PipeWire for its screen casts: the log stands in.
        self.shots += 1

    # ---- the compositor's view, from its log -------------------------------------------------

    def log_text(self):
        with open(self.mutter_log, errors="replace") as f:
            return f.read()

    def focus_log(self, text=None):
        return re.findall(r"\* Focus --> (\S+)", text if text is not None else self.log_text())

    def stacked(self, text=None):
        return re.findall(r"Adding window (W\d+) to the stack", text if text is not None else self.log_text())

    def focused_window(self):
        f = self.focus_log()
        return f[-1] if f else None

    def focused_pid(self):
        return self.owners.get(self.focused_window())

    def own_new_focus(self, pid):
        """Names the window mutter focused last as pid's: mutter focuses each new main window
        as it maps it."""

        def new():
            w = self.focused_window()
            return w if w and w != "NULL" and w not in self.owners else None

        self.owners[self.wait_for(f"mutter to focus a new window of {pid}", new, e2e.START_S)] = pid

    def mark(self):
        return len(self.log_text())

    def new_windows(self, mark):
        return self.stacked(self.log_text()[mark:])

    def focus_changes(self, mark):
        return self.focus_log(self.log_text()[mark:])

    def minimized_since(self, pid, mark):
        """Whether mutter minimised pid's main window since mark (it says so as it moves the
        focus away from it)."""
        w = next((w for w, p in self.owners.items() if p == pid), None)
        return re.search(rf"due to minimization of focus window {w}\b", self.log_text()[mark:]) is not None

    def placements(self):
        """Where mutter put each window as it placed it, {W: (x, y, width, height)}, and the
        windows it centred over their transient parent (as it does with dialogs)."""
        placed, centred, placing = {}, set(), None
        for line in self.log_text().splitlines():
            m = re.search(r"PLACEMENT: Placing window (W\d+)", line)
            if m:
                placing = m.group(1)
                continue
            m = re.search(r"Centered window (W\d+) over transient parent", line)
            if m:
                centred.add(m.group(1))
            m = re.search(r"info->current is (-?\d+),(-?\d+) \+(\d+),(\d+) after constrain_partially_onscreen", line)
            if m and placing:
                placed[placing] = tuple(int(v) for v in m.groups())
                placing = None
        return placed, centred

    def new_window(self, mark, what):
        """The first window mutter stacked since mark."""
        return self.wait_for(f"mutter to stack {what}", lambda: next(iter(self.new_windows(mark)), None))

    def allowed(self):
        """Each window's last word in the log on what it offers: {W: (maximizable, has_maximize, has_minimize)}."""
        out = {}
        for m in re.finditer(r"Window (W\d+) fullscreen = \d+ \S+ resizable, maximizable = (\d)", self.log_text()):
            out.setdefault(m.group(1), {})["maximizable"] = m.group(2) == "1"
        for m in re.finditer(r"Window (W\d+) decorated = .*?has_minimize = (\d) has_maximize = (\d)", self.log_text()):
            out.setdefault(m.group(1), {}).update(has_minimize=m.group(2) == "1", has_maximize=m.group(3) == "1")
        return out

    # ---- doing ------------------------------------------------------------------------------

    def activation_token(self):
        """mutter grants the focus only to a token from the focused window's latest key: a
        launcher window of the test's own takes the focus, gets a key and asks for the token.
        It stays until launcher_done(), since the token goes with its window."""
        self.launcher = subprocess.Popen([PY, ACTIVATION_TOKEN, "--app-id", APP_ID, "--launcher"], env=self.env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=open(os.path.join(self.out, "launcher.log"), "a"), text=True)
        self.procs.append(self.launcher)
        if self.launcher.stdout.readline().strip() != "ready":
            raise Failed("the launcher window got no keyboard focus (see launcher.log)")
        self.key("shift")
        token = self.launcher.stdout.readline().strip()
        if not token:
            raise Failed("the launcher got no activation token (see launcher.log)")
        return token

    def launcher_done(self):
        if getattr(self, "launcher", None) and self.launcher.poll() is None:
            self.launcher.stdin.close()
            self.launcher.wait(10)

    def give_focus(self, pid):
        """As a launcher does when the user starts a program that runs: a start with the
        launcher's activation token in that program's folder. (mutter takes no focus command
        from outside; a click would need a screen cast's pointer.)"""
        folder = self.app_dir if pid == self.app.pid else self.other_dir
        env = dict(self.env, XDG_ACTIVATION_TOKEN=self.activation_token(), ZARVO_E2E_PROBE=self.probe + "-hand-over")
        r = subprocess.run([os.path.join(folder, "ZARVO")], cwd=folder, env=env, capture_output=True, timeout=30)
        if r.returncode != 0:
            raise Failed(f"the start that hands over to {pid} ended with {r.returncode}")
        self.wait_for(f"the keyboard focus on {pid}", lambda: self.focused_pid() == pid)
        self.launcher_done()

    def activate(self, cls):
        if cls != "Form1":
            raise Failed(f"no way to focus {cls} on mutter")
        if self.focused_pid() != self.app.pid:
            self.give_focus(self.app.pid)
        self.wait_for('the main window to become the active window', lambda: (self.window(cls) or {}).get("active"))

    def close_request(self):
        # GNOME's close key; the compositor sends the focused window a close request.
        self.activate("Form1")
        self.key("alt+F4")

    def place_other(self):
        pass

    def record_failure(self):
        super().record_failure()
        if os.path.exists(self.mutter_log):
            shutil.copy(self.mutter_log, self.out)


def check_placements(s, names):
    """A window cannot place itself on Wayland: mutter places each new window where it covers
    the fewest others (beside the main window while there is room), and it centres a dialog
    over its transient parent. The program's windows are no dialogs: with the main window as
    their parent, which keeps them over it, none may be centred over it or put on it."""
    placed, centred = s.wait_for("mutter's placement of every window", lambda: (lambda p: p if all(
        w in p[0] for w in names.values()) else None)(s.placements()))
    main = next(w for w, pid in s.owners.items() if pid == s.app.pid)
    mx, my, mw, mh = placed[main]
    log(f"  mutter placed the main window ({main}) at {placed[main]}")
    over = []
    for cls, w in names.items():
        x, y, width, height = placed[w]
        log(f"  mutter placed {cls} ({w}) at {placed[w]}{', centred over its parent' if w in centred else ''}")
        if w in centred or (x < mx + mw and mx < x + width and y < my + mh and my < y + height):
            over.append(cls)
    s.expect("windows placed over the main window", over, [])


def sign_in(s):
    s.do(do="type", window="Form1", name="Edit1", text=USER)
    s.do(do="type", window="Form1", name="Edit2", text=PASSWORD)
    s.do(do="click", window="Form1", name="Button1")
    s.wait_for("the signed-in layout (login panel hidden, address shown)",
           lambda: not s.widget("Form1", "Panel3")["visible"] and s.widget("Form1", "pname")["visible"], e2e.NET_S)


def road(s, notifications):
    n = len(s.seeded)
    mutter = s.name == "mutter"

    with s.step("start as a native Wayland client"):
        s.app = s.start_program()
        s.wait_for("the probe", lambda: s.window("Form1"))
        if mutter:
            s.own_new_focus(s.app.pid)
        else:
            views = s.wait_for("the main window in sway's tree", lambda: s.views(s.app.pid))
            s.expect("the program's toplevels", [(v["name"], v["app_id"], v["shell"]) for v in views],
                     [("ZARVO! Live", APP_ID, "xdg_shell")])
        s.expect("tray seen by the program", s.window("Form1")["tray"]["available"], False)
        s.wait_for("the main window to have the keyboard focus", lambda: s.focused_pid() == s.app.pid)
        s.shot("started")

    with s.step("sign in"):
        sign_in(s)
        s.shot("signed-in")

    with s.step("another program takes the keyboard focus"):
        s.start_other()
        if mutter:
            s.own_new_focus(s.other.pid)
        s.wait_for("the other program to have the keyboard focus", lambda: s.focused_pid() == s.other.pid)
        s.place_other()
        s.shot("other-focused")

    with s.step("new mail is announced and the keyboard focus stays"):
        mark = s.mark()
        before = s.wait_for("the probe", lambda: s.window("Form1"))["tray"]["balloons"]
        s.wait_for("two more announcements", lambda: s.window("Form1")["tray"]["balloons"] >= before + 2,
                   WATCH_MS / 1000 * 4 + 20)
        s.expect("the keyboard focus", s.focused_pid(), s.other.pid)
        if mutter:
            s.expect("focus changes mutter made", s.focus_changes(mark), [])
        s.expect("windows the compositor took on", s.new_windows(mark), [])
        s.expect("the program's active window", s.window("Form1")["active"], False)
        tray = s.window("Form1")["tray"]
        s.expect("balloon text", tray["balloonText"], f"Sizin {n} yeni mailiniz var!")
        if notifications:
            notes = s.dbus_seen()["notifications"]
            first, last = notes[0], notes[-1]
            s.expect("notification", (first["app"], first["summary"], first["body"]),
                     ("ZARVO! Live", "Yeni Mail", f"Sizin {n} yeni mailiniz var!"))
            # Run from its folder (not installed, no theme has its icon's name): the picture there.
            s.expect("the notification's icon", first["icon"],
                     "file://" + os.path.join(os.path.realpath(s.app_dir), "pics", "zarvo.png"))
            s.expect("desktop entry named", first["hints"].get("desktop-entry"), APP_ID)
            s.expect("the click's action offered", first["actions"][:1], ["default"])
            s.expect("each replaces the one before", last["replaces_id"], first["id"])
            s.expect("own balloon shown", (s.window("Form1").get("balloon") or {}).get("visible", False), False)
        elif mutter:
            # A popup of the main window, which mutter keeps over it in the background, never
            # focused (checked above) and never a toplevel of its own.
            balloon = s.window("Form1").get("balloon") or {}
            log(f"  mutter: the balloon visible={balloon.get('visible')}, a popup of {balloon.get('popupOf')!r}")
            if balloon.get("visible"):
                s.expect("the balloon a popup of", balloon.get("popupOf"), "Form1")
        else:
            # A popup of the main window, which is in the background: the count and the icon
            # say it (sway would neither draw it nor keep it).
            s.expect("own balloon shown", (s.window("Form1").get("balloon") or {}).get("visible", False), False)
        s.shot("announced")

    if not notifications:
        with s.step("with the main window focused the balloon shows over it"):
            s.activate("Form1")
            mark = s.mark()
            before = s.window("Form1")["tray"]["balloons"]
            s.wait_for("the next announcement", lambda: s.window("Form1")["tray"]["balloons"] > before,
                       WATCH_MS / 1000 * 2 + 20)
            s.wait_for("the own balloon", lambda: (s.window("Form1").get("balloon") or {}).get("visible"))
            s.expect("the balloon a popup of", s.window("Form1")["balloon"]["popupOf"], "Form1")
            if mutter:
                # A popup: mutter stacks it (as it does any surface) but never gives it the focus.
                s.expect("focus changes mutter made", s.focus_changes(mark), [])
            else:
                s.expect("the program's toplevels", [v["name"] for v in s.views(s.app.pid)], ["ZARVO! Live"])
            s.expect("the program's active window", s.state()["activeWindow"], "Form1")
            time.sleep(0.5)
            s.shot("balloon-over-focused-main-window")

    with s.step("a click on the announcement opens the reader"):
        reader_mark = s.mark() if mutter else None
        if notifications:
            nid = s.dbus_seen()["notifications"][-1]["id"]
            e2e.run(["dbus-send", "--session", "--type=method_call", "--dest=org.freedesktop.Notifications",
                     "/org/freedesktop/Notifications", "org.zarvo.Test.Invoke", f"uint32:{nid}", "string:default"],
                    env=s.env)
        else:
            s.do(do="clickBalloon")
        s.wait_for("the reader window", lambda: (s.window("Form8") or {}).get("visible"))
        s.wait_for(f"the reader to list {n} messages", lambda: len(s.widget("Form8", "mesajbox")["rows"]) == n, e2e.NET_S)
        s.shot("reader-opened")

    if mutter:
        with s.step("no window of the program offers maximise, and none is placed over the main window"):
            # The reader is open; the other fixed-size windows open from the main window's items.
            mutter_names = {"Form8": s.new_window(reader_mark, "the reader")}
            for action, cls in (("Sendmail", "Form6"), ("About", "Form3"), ("Sendnews", "Form5")):
                mark = s.mark()
                s.do(do="trigger", window="Form1", name=action)
                mutter_names[cls] = s.new_window(mark, f"the {cls} window")
            time.sleep(2)
            check_placements(s, mutter_names)
            shown = sorted(c for c, w in s.state()["windows"].items() if w.get("visible"))
            log(f"  windows shown: {shown}")
            allowed = s.wait_for("mutter's word on every window", lambda: (lambda a: a if len(a) >= len(shown) else None)(
                {w: v for w, v in s.allowed().items() if w not in s.owners or s.owners[w] == s.app.pid}))
            s.expect("windows mutter offers to maximise",
                     sorted(w for w, v in allowed.items() if v.get("maximizable") or v.get("has_maximize")), [])
            for cls in shown:
                if cls not in ("Form1", "Form8"):
                    s.do(do="close", window=cls)
            s.wait_for("the windows opened here to close",
                       lambda: sorted(c for c, w in s.state()["windows"].items() if w.get("visible")) == ["Form1", "Form8"])

    with s.step("a second start hands over its activation token and the main window comes forward"):
        second_start(s, token=True)

    with s.step("a second start without a token does not steal the focus"):
        second_start(s, token=False)

    if mutter:
        with s.step("an error box while the main window is minimised is shown, with the focus"):
            s.activate("Form1")
            mark = s.mark()
            s.do(do="minimize", window="Form1")
            # Qt is never told; mutter's log is.
            s.wait_for("mutter to minimise the main window", lambda: s.minimized_since(s.app.pid, mark))
            # Qt may still hear of an activation that came before the minimise: the error comes
            # once the program knows the window is no longer active, as it would for a user.
            s.wait_for("the main window to lose the focus", lambda: not s.window("Form1")["active"])
            mark = s.mark()
            e2e.run([PY, e2e.DOVECOT, "stop", "--dir", s.dovecot_dir])
            box = s.wait_for("the watch's error box", lambda: s.state()["errorBoxes"], WATCH_MS / 1000 * 3 + e2e.WAIT_S)[0]
            s.expect("its owner (a minimised window would hide it)", box["owner"], "")
            s.wait_for("the box to have the keyboard focus", lambda: s.state()["errorBoxes"][0]["active"])
            s.expect("windows mutter took on", len(s.new_windows(mark)) >= 1, True)
            e2e.run([PY, e2e.DOVECOT, "start", "--dir", s.dovecot_dir])
            # Closed as a user would, by its key; a failing tick meanwhile may have added a box.
            s.wait_for("the boxes to close", lambda: (s.key("Return") if s.state()["errorBoxes"] else None) or
                       not s.state()["errorBoxes"], WATCH_MS / 1000 * 3 + e2e.WAIT_S)
            # Brought back as a user would: started again from the launcher.
            s.give_focus(s.app.pid)
            s.wait_for("the main window shown again", lambda: not s.window("Form1")["minimized"]
                       and s.window("Form1")["active"])

        with s.step("a second start without a token brings a minimised main window back"):
            mark = s.mark()
            s.do(do="minimize", window="Form1")
            s.wait_for("mutter to minimise the main window", lambda: s.minimized_since(s.app.pid, mark))
            mark = s.mark()
            second = s.start_program("second-start-minimised")
            s.expect("second start's exit code", second.wait(20), 0)
            # Mapped anew: mutter shows it (a minimised window it would keep minimised).
            s.wait_for("mutter to take the main window on again", lambda: len(s.new_windows(mark)) >= 1)
            s.expect("minimised", s.window("Form1")["minimized"], False)
            s.expect("shown", s.window("Form1")["visible"], True)
            # A new window of the program's to mutter, which focuses what it maps.
            s.own_new_focus(s.app.pid)
            s.shot("second-start-minimised")

    with s.step("the main window's context menu offers the tray menu's items"):
        s.activate("Form1")
        # From the search field, which has no Shift+F10 of its own.
        s.do(do="focus", window="Form1", name="Edit3")
        s.focus_is("Form1", "Edit3")
        s.key("shift+F10")
        menu = s.wait_for("the context menu", lambda: (s.state() or {}).get("popupMenu"))
        s.expect("its items", [a for a in menu["items"] if a], TRAY_MENU)
        s.shot("context-menu")
        s.key("Escape")
        s.wait_for("the menu to close", lambda: not (s.state() or {}).get("popupMenu"))

    with s.step("Ctrl+Q ends the program"):
        ends_saving(s, lambda: (s.activate("Form1"), s.key("ctrl+q")))

    with s.step("started again, a close request ends it the same way"):
        # Without a tray nothing could bring a hidden window back, and sway (like most Wayland
        # desktops) has no minimised state to come back from: the close box ends the program
        # after saving, as it does for any window of its own.
        s.app = s.start_program("program-again")
        s.wait_for("the probe", lambda: s.window("Form1"))
        if mutter:
            s.own_new_focus(s.app.pid)
        else:
            s.wait_for("the main window in sway's tree", lambda: s.views(s.app.pid))
        sign_in(s)
        s.shot("started-again")
        ends_saving(s, s.close_request)


def tray_host(s):
    """sway with swaybar as the tray host and no notification service."""
    n = len(s.seeded)

    with s.step("start: the tray icon is on swaybar"):
        s.app = s.start_program()
        s.wait_for("the probe", lambda: s.window("Form1"))
        s.wait_for("the program to see the StatusNotifierItem host",
                   lambda: s.window("Form1")["tray"]["available"] and s.window("Form1")["tray"]["statusNotifier"])
        items = s.wait_for("the item registered with swaybar's watcher", lambda: (lambda out: re.findall(
            r'string "([^"]+)"', out))(e2e.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                                                 "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                                                 "string:org.kde.StatusNotifierWatcher",
                                                 "string:RegisteredStatusNotifierItems"], env=s.env)))
        log(f"  swaybar's items: {items}")
        s.wait_for("the main window to have the keyboard focus", lambda: s.focused_pid() == s.app.pid)
        s.shot("started")

    with s.step("sign in; without a notification service the balloon announces the mail"):
        sign_in(s)
        s.wait_for("the announcement", lambda: s.window("Form1")["tray"]["balloons"] >= 1, WATCH_MS / 1000 * 2 + 20)
        s.expect_soon("balloon text", lambda: s.window("Form1")["tray"]["balloonText"], f"Sizin {n} yeni mailiniz var!")
        s.wait_for("the own balloon over the focused main window",
                   lambda: (s.window("Form1").get("balloon") or {}).get("visible"))
        s.expect("the balloon a popup of", s.window("Form1")["balloon"]["popupOf"], "Form1")
        s.expect("the program's toplevels", [v["name"] for v in s.views(s.app.pid)], ["ZARVO! Live"])
        time.sleep(0.5)
        s.shot("balloon")

    # The program answers the host's call by popping its menu up from the main window. sway
    # 1.7 does not draw it (the screenshot shows none): Qt 6.4 asks for a grabbing popup, and
    # the call came with no input event of the program's own for the grab.
    with s.step("the host's ContextMenu call pops the tray menu up in the program"):
        service, _, path = items[-1].partition("/")
        e2e.run(["dbus-send", "--session", "--type=method_call", f"--dest={service}", "/" + (path or "StatusNotifierItem"),
                 "org.kde.StatusNotifierItem.ContextMenu", "int32:1200", "int32:20"], env=s.env)
        menu = s.wait_for("the tray menu", lambda: (s.state() or {}).get("popupMenu"))
        s.expect("its items", [a for a in menu["items"] if a], TRAY_MENU)
        s.shot("tray-menu")
        s.key("Escape")
        s.wait_for("the menu to close", lambda: not (s.state() or {}).get("popupMenu"))

    with s.step("Ctrl+Q ends the program"):
        ends_saving(s, lambda: (s.activate("Form1"), s.key("ctrl+q")))


# The tray menu's items, in order, without separators.
TRAY_MENU = ["Göstər/Gizlət", "Mail qəbul et", "Mail göndər", "Xəbər göndər", "Proqram haqda", "Websayt", "Çıxış"]


def second_start(s, token):
    s.give_focus(s.other.pid)
    env = {}
    if token:
        # As a launcher does: a token from the compositor for the program it starts.
        env["XDG_ACTIVATION_TOKEN"] = s.activation_token()
    second = s.start_program("second-start-" + ("token" if token else "no-token"), extra_env=env)
    try:
        second.wait(20)
    except subprocess.TimeoutExpired:
        second.kill()
        raise Failed("the second start did not end: two programs run on one folder")
    s.expect("second start's exit code", second.returncode, 0)
    if token:
        s.wait_for("the main window to have the keyboard focus", lambda: s.focused_pid() == s.app.pid)
        s.launcher_done()
    else:
        # Without a token the compositor refuses the focus (rightly: anyone could steal it). The
        # program then asks for attention, which Qt 6.4 does not pass on to Wayland compositors.
        time.sleep(1)
        s.expect("the keyboard focus", s.focused_pid(), s.other.pid)
        if s.name == "sway":
            main = next(v for v in s.views(s.app.pid) if v["name"] == "ZARVO! Live")
            log(f"  sway: main window urgent={main.get('urgent')}, visible={main.get('visible')}")
    s.shot("second-start-" + ("token" if token else "no-token"))


def ends_saving(s, close):
    started = time.time() - 1
    close()
    s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)
    s.expect("exit code", s.app.returncode, 0)
    if os.path.getmtime(os.path.join(s.app_dir, "userlist.zv")) < started:
        raise Failed('the exit did not write "userlist.zv"')
    s.shot("ended")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("compositor", choices=["sway", "mutter"])
    p.add_argument("--notifications", dest="notifications", action="store_true", default=True)
    p.add_argument("--no-notifications", dest="notifications", action="store_false")
    p.add_argument("--tray", action="store_true", help="sway: swaybar as the tray host")
    p.add_argument("--program", required=True)
    p.add_argument("--assets", required=True)
    p.add_argument("--mailbox", required=True)
    p.add_argument("--artifacts", required=True)
    args = p.parse_args()

    tools = {"sway": ("sway", "swaymsg", "grim", "wtype"), "mutter": ("mutter",)}[args.compositor]
    refused = e2e.cannot_run(tools + ("dbus-daemon", "dbus-send"))
    if refused is not None:
        return refused
    s = (SwaySession if args.compositor == "sway" else MutterSession)(args)

    def steps():
        s.start_dbus(args.notifications)
        s.start_display(args.tray)
        s.start_servers(args.mailbox)
        s.install()
        if args.tray:
            tray_host(s)
        else:
            road(s, args.notifications)
    return e2e.run_session(s, steps)


if __name__ == "__main__":
    sys.exit(main())
