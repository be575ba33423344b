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


class SwaySession(e2e.Session):
    def __init__(self, args):
        super().__init__(args)
        for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SWAYSOCK", "DESKTOP_STARTUP_ID",
                     "XDG_ACTIVATION_TOKEN"):
            self.env.pop(name, None)
        self.dbus_record = None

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
        os.chmod(config, 0o644)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.sway_rt, "XDG_RUNTIME_DIR": self.sway_rt,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_HEADLESS_OUTPUTS": "1"}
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

    def start_dbus(self, notifications):
        """A private session bus; with notifications, a notification service that records
        what it gets (and no tray watcher: sway without a bar has no tray)."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=open(os.path.join(self.work, "dbus.log"), "w"), text=True)
        self.procs.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise Failed("dbus-daemon did not start (see dbus.log)")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        if notifications:
            self.dbus_record = os.path.join(self.work, "dbus-record.json")
            self.procs.append(subprocess.Popen([PY, e2e.SNI_DESKTOP, self.dbus_record, "--notifications-only"],
                                               env=self.env,
                                               stderr=open(os.path.join(self.work, "sni_desktop.log"), "w")))
            self.wait_for("the notification service on the bus", lambda: (self.dbus_seen() or {}).get("ready"))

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

    def do(self, **command):
        """One act through the probe's action socket (the soak's way in), for what the test
        does not mean to check as a user's keys: typing the account."""
        import socket as socketlib
        with socketlib.socket(socketlib.AF_UNIX) as s:
            s.settimeout(5)
            s.connect(self.probe + ".do")
            s.sendall(json.dumps(command).encode() + b"\n")
            answer = s.makefile().readline().strip()
        if answer != "ok":
            raise Failed(f"the probe refused {command}: {answer}")

    def start_program(self, name="program", extra_env=None):
        saved = self.env
        self.env = dict(self.env, **(extra_env or {}))
        try:
            return super().start_program(name)
        finally:
            self.env = saved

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

    def record_failure(self):
        super().record_failure()
        try:
            with open(os.path.join(self.out, "sway-tree.json"), "w") as f:
                json.dump(self.swaymsg("-t", "get_tree"), f, indent=1)
        except Failed:
            pass
        if os.path.exists(os.path.join(self.work, "sway.log")):
            shutil.copy(os.path.join(self.work, "sway.log"), self.out)


def sign_in(s):
    s.do(do="type", window="Form1", name="Edit1", text=USER)
    s.do(do="type", window="Form1", name="Edit2", text=PASSWORD)
    s.do(do="click", window="Form1", name="Button1")
    s.wait_for("the signed-in layout (login panel hidden, address shown)",
           lambda: not s.widget("Form1", "Panel3")["visible"] and s.widget("Form1", "pname")["visible"], e2e.NET_S)


def sway(s, notifications):
    n = len(s.seeded)

    with s.step("start as a native Wayland client"):
        s.app = s.start_program()
        s.wait_for("the probe", lambda: s.window("Form1"))
        views = s.wait_for("the main window in sway's tree", lambda: s.views(s.app.pid))
        s.expect("the program's toplevels", [(v["name"], v["app_id"], v["shell"]) for v in views],
                 [("ZARVO! Live", APP_ID, "xdg_shell")])
        s.expect("tray seen by the program", s.window("Form1")["tray"]["available"], False)
        s.wait_for("the main window to have the keyboard focus", lambda: (s.focused_view() or {}).get("pid") == s.app.pid)
        s.shot("started")

    with s.step("sign in"):
        sign_in(s)
        s.shot("signed-in")

    with s.step("another program takes the keyboard focus"):
        # A second copy of the program in a folder of its own: a Wayland client of its own.
        other_dir = os.path.join(s.work, "other")
        shutil.copytree(s.app_dir, other_dir, ignore=shutil.ignore_patterns("Zarvo.ini", "userlist.zv"))
        env = dict(s.env, ZARVO_E2E_PROBE=s.probe + "-other")
        s.other = subprocess.Popen([os.path.join(other_dir, "ZARVO")], cwd=other_dir, env=env,
                                   stdout=open(os.path.join(s.out, "other.log"), "w"), stderr=subprocess.STDOUT)
        s.procs.append(s.other)
        s.wait_for("the other program to have the keyboard focus", lambda: (s.focused_view() or {}).get("pid") == s.other.pid)
        # Both float where sway centres them; moved apart, each shows in the screenshots.
        s.swaymsg(f"[pid={s.other.pid}] move position 820 120")
        s.shot("other-focused")

    with s.step("new mail is announced and the keyboard focus stays"):
        before = s.wait_for("the probe", lambda: s.window("Form1"))["tray"]["balloons"]
        s.wait_for("two more announcements", lambda: s.window("Form1")["tray"]["balloons"] >= before + 2,
               WATCH_MS / 1000 * 4 + 20)
        s.expect("the keyboard focus", (s.focused_view() or {}).get("pid"), s.other.pid)
        s.expect("the program's toplevels", [v["name"] for v in s.views(s.app.pid)], ["ZARVO! Live"])
        tray = s.window("Form1")["tray"]
        s.expect("balloon text", tray["balloonText"], f"Sizin {n} yeni mailiniz var!")
        if notifications:
            notes = s.dbus_seen()["notifications"]
            first, last = notes[0], notes[-1]
            s.expect("notification", (first["app"], first["summary"], first["body"], first["icon"]),
                     ("ZARVO! Live", "Yeni Mail", f"Sizin {n} yeni mailiniz var!", APP_ID))
            s.expect("desktop entry named", first["hints"].get("desktop-entry"), APP_ID)
            s.expect("the click's action offered", first["actions"][:1], ["default"])
            s.expect("each replaces the one before", last["replaces_id"], first["id"])
            s.expect("own balloon shown", (s.window("Form1").get("balloon") or {}).get("visible", False), False)
        else:
            # A popup of the main window, which is in the background: the count and the icon
            # say it (sway would neither draw it nor keep it).
            s.expect("own balloon shown", (s.window("Form1").get("balloon") or {}).get("visible", False), False)
        s.shot("announced")

    if not notifications:
        with s.step("with the main window focused the balloon shows over it"):
            s.activate("Form1")
            before = s.window("Form1")["tray"]["balloons"]
            s.wait_for("the next announcement", lambda: s.window("Form1")["tray"]["balloons"] > before,
                   WATCH_MS / 1000 * 2 + 20)
            s.wait_for("the own balloon", lambda: (s.window("Form1").get("balloon") or {}).get("visible"))
            s.expect("the program's toplevels", [v["name"] for v in s.views(s.app.pid)], ["ZARVO! Live"])
            time.sleep(0.5)
            s.shot("balloon-over-focused-main-window")

    with s.step("a click on the announcement opens the reader"):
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

    with s.step("a second start hands over its activation token and the main window comes forward"):
        second_start(s, token=True)

    with s.step("a second start without a token does not steal the focus"):
        second_start(s, token=False)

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
        s.wait_for("the main window in sway's tree", lambda: s.views(s.app.pid))
        s.wait_for("the probe", lambda: s.window("Form1"))
        sign_in(s)
        s.shot("started-again")
        ends_saving(s, lambda: s.swaymsg(f'[pid={s.app.pid} title="^ZARVO! Live$"] kill'))


# The tray menu's items, in order, without separators.
TRAY_MENU = ["Göstər/Gizlət", "Mail qəbul et", "Mail göndər", "Xəbər göndər", "Proqram haqda", "Websayt", "Çıxış"]


def second_start(s, token):
    s.focus(s.other.pid, "ZARVO! Live")
    s.wait_for("the other program to have the keyboard focus", lambda: (s.focused_view() or {}).get("pid") == s.other.pid)
    env = {}
    if token:
        # As a launcher does: a token from the compositor for the program it starts.
        env["XDG_ACTIVATION_TOKEN"] = e2e.run([PY, ACTIVATION_TOKEN, "--app-id", APP_ID], env=s.env).strip()
    second = s.start_program("second-start-" + ("token" if token else "no-token"), extra_env=env)
    try:
        second.wait(20)
    except subprocess.TimeoutExpired:
        second.kill()
        raise Failed("the second start did not end: two programs run on one folder")
    s.expect("second start's exit code", second.returncode, 0)
    if token:
        s.wait_for("the main window to have the keyboard focus", lambda: (s.focused_view() or {}).get("pid") == s.app.pid)
    else:
        # Without a token sway refuses the focus (rightly: anyone could steal it). The program
        # then asks for attention, which Qt 6.4 does not pass on to Wayland compositors: what
        # sway did is written to the log.
        time.sleep(1)
        s.expect("the keyboard focus", (s.focused_view() or {}).get("pid"), s.other.pid)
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
    p.add_argument("scenario", choices=["sway"])
    p.add_argument("--notifications", dest="notifications", action="store_true", default=True)
    p.add_argument("--no-notifications", dest="notifications", action="store_false")
    p.add_argument("--program", required=True)
    p.add_argument("--assets", required=True)
    p.add_argument("--mailbox", required=True)
    p.add_argument("--artifacts", required=True)
    args = p.parse_args()

    refused = e2e.cannot_run(("sway", "swaymsg", "grim", "wtype", "dbus-daemon", "dbus-send"))
    if refused is not None:
        return refused
    s = SwaySession(args)

    def steps():
        s.start_dbus(args.notifications)
        s.start_display()
        s.start_servers(args.mailbox)
        s.install()
        sway(s, args.notifications)
    return e2e.run_session(s, steps)


if __name__ == "__main__":
    sys.exit(main())
