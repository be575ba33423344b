#!/usr/bin/python3
"""End-to-end runs of ZARVO! Live on a real X server.

    e2e.py road    --program P --assets A --mailbox M --artifacts OUT
    e2e.py desktop --tray|--no-tray --program P --assets A --mailbox M --artifacts OUT
    e2e.py installed --package-dir D --program P --assets A --mailbox M --artifacts OUT
    e2e.py sni --program P --assets A --mailbox M --artifacts OUT

Starts Xvfb with IceWM, a private Dovecot (POP3), aiosmtpd (SMTP) and the portal's web pages
from the test fixtures on free loopback ports, the mailbox seeded from M, and the program from
a fresh folder of its own (the program file as "ZARVO" with the assets next to it). The program is driven from outside
with xdotool, as a user would: keys, the stated tab orders and mouse clicks. What the windows
show is read through the probe that the test build of the program carries (E2eProbe.cpp).
Every step waits, with a bound, for the state it expects (Session.wait_for and the helpers on
it), so that a busy machine makes a run slower, not red. Every step leaves a screenshot in OUT;
a failing step says which one failed, what it expected and what it saw, and leaves
FAILED-<step>.png, state-at-failure.json and the program's output there.

road: sign in, and the portal's home page (served on loopback, noting each request) is asked
for once, after it and nothing before; the count shows, and with it the login's balloon: the
session bus holds only a service file for notifications whose daemon never comes (a desktop
installed but not running), which the program tries and then shows its own balloon; a click on
it opens the reader; F2 lists the seeded messages; open one; F5, write a mail to the demo account, "Göndər"; the mail arrives and the next check
announces it; F2 lists it; Alt+F4 ends the program and "userlist.zv" is on disk.

desktop: a close request hides the main window (into the tray, or minimised where the desktop
has no tray, so it stays reachable); a second start of the program brings the running one's
main window back and ends; Alt+F4 ends the one program.

installed: the Debian package from D unpacked as it installs (usr/lib/zarvo-live/ZARVO, its
assets, the desktop entry), the program file replaced by P so that the probe can reach it, a
home of its own where the old launcher left its copy of the program and links beside the
user's files. Started in its folder as /usr/bin/zarvo-live starts it: the window carries the
class the desktop entry names, the icon and the desktop file name; the old launcher's copy and
links are gone, the user's files stay; sign in and Alt+F4; "Zarvo.ini" and "userlist.zv" are in
~/.local/share/zarvo-live, readable by their owner only, and nothing is written beside the
program.

sni: the desktop's tray and notifications speak D-Bus (a private session bus with a
StatusNotifierWatcher and a notification service that records what it gets, sni_desktop.py):
the login's balloon and the next tick's go out as one notification, the second replacing the
first; after a close request a click on the item (Activate) shows the main window; then the
POP3 server goes away and the failing ticks open one error box, above the main window and
wholly on screen, and a new one only after the user closed it; the server comes back and the
watch announces the mail again. With --late-watcher the watcher and its host come only after the
program started: the icon is registered there, a click on it shows the window, its ContextMenu
call pops the tray menu up.

The driver's parts, by concern: harness.py (the account, the bounds, the X display and session
bus), fixtures.py (the servers), packages.py (the program's folder or the package's tree),
probe.py (the probe's client), driving.py (seeing and doing); the scenarios are here.
"""

import argparse
import email
import email.policy
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from driving import Driving
# The names the other drivers (a11y.py, wayland.py, the soak) take from here.
from fixtures import DOVECOT, PORTAL, SMTP, Servers, spool_messages  # noqa: F401
from harness import (ADDRESS, DOMAIN, NET_S, PASSWORD, PY, SKIP, SNI_DESKTOP, START_S, USER, WAIT_S,  # noqa: F401
                     WATCH_MS, Desktop, Failed, free_port, isolated_environment, log, run)
from packages import CONTACTS, Installing, tree  # noqa: F401

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import stop_all  # noqa: E402


class Session(Desktop, Driving, Servers, Installing):
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.artifacts)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.work = tempfile.mkdtemp(prefix="zarvo-e2e-")
        # Dovecot's mail processes run unprivileged and must reach the mailboxes.
        os.chmod(self.work, 0o755)
        self.procs = []
        self.app = None
        self.app_dir = os.path.join(self.work, "app")
        self.probe = os.path.join(self.work, "probe")
        self.env = isolated_environment(self.work)
        self.shots = 0
        self.step_name = "setup"
        self.screen = getattr(args, "screen", None) or "1280x1024"

    def launch(self):
        """Starts the program and waits until its main window is on screen."""
        self.app = self.start_program()
        self.wait_for("the program's main window", lambda: shown(self.window("Form1")), START_S)

    def start_program(self, name="program", **extra_env):
        env = dict(self.env, ZARVO_E2E_POP3_PORT=str(self.pop3_port), ZARVO_E2E_SMTP_PORT=str(self.smtp_port),
                   ZARVO_E2E_CA_FILE=self.ca_file, ZARVO_E2E_PROBE=self.probe, ZARVO_E2E_WATCH_MS=str(WATCH_MS),
                   ZARVO_E2E_PORTAL=self.portal_url, **extra_env)
        out = open(os.path.join(self.out, f"{name}.log"), "w")
        # The new-mail sound is found relative to the working folder: the program's own.
        return subprocess.Popen([os.path.join(self.app_dir, "ZARVO")], cwd=self.app_dir, env=env,
                                stdout=out, stderr=subprocess.STDOUT)

    def cleanup(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.stop_servers()
        self.end_dead_notifier()
        stop_all(self.procs)
        shutil.rmtree(self.work, ignore_errors=True)


def xprop_value(s, wid, prop):
    r = subprocess.run(["xprop", "-id", wid, prop], env=s.env, capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else ""


def wm_state(s, wid):
    """Normal, Iconic or Withdrawn, as the window manager holds the window."""
    out = subprocess.run(["xprop", "-id", wid, "WM_STATE"], env=s.env, capture_output=True, text=True).stdout
    for state in ("Normal", "Iconic"):
        if f"window state: {state}" in out:
            return state
    return "Withdrawn"


def subjects_of(files):
    out = []
    for path in files:
        with open(path, "rb") as f:
            out.append(str(email.message_from_binary_file(f, policy=email.policy.default)["Subject"]))
    return out


def ini_value(path, key):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                k, sep, v = line.rstrip("\r\n").partition("=")
                if sep and k == key:
                    return v
    except FileNotFoundError:
        pass
    return None


# ---- the scenarios --------------------------------------------------------------------------

def sign_in(s):
    s.activate("Form1")
    s.click_widget("Form1", "Edit1")
    s.type_into("Form1", "Edit1", USER)
    s.key("Tab")
    s.type_into("Form1", "Edit2", PASSWORD)
    s.key("Tab")
    s.focus_is("Form1", "CheckBox1")
    s.key("space")
    s.expect_soon('"Yadda saxla" ticked', lambda: s.widget("Form1", "CheckBox1")["checked"], True)
    s.key("Tab")
    s.focus_is("Form1", "Button1")
    s.key("Return")
    s.wait_for("the signed-in layout (login panel hidden, address shown)",
               lambda: not s.widget("Form1", "Panel3")["visible"] and s.widget("Form1", "pname")["visible"], NET_S)


def shown(w):
    """The window w of a snapshot when it is on screen and not minimised."""
    return w if w and w["visible"] and not w["minimized"] else None


def icon_name(s):
    return os.path.basename(s.window("Form1")["tray"]["iconFile"].replace("\\", "/"))


def open_report(s, expected):
    """Clicks the seeded message with two files in the reader (only a mouse click opens one) and
    checks its subject, sender, text and attachments."""
    index = next(i for i, subject in enumerate(expected) if "hesabat" in subject)
    s.activate("Form8")
    s.click(s.widget("Form8", "mesajbox")["rows"][index]["rect"])
    s.expect_soon("the opened message's subject", lambda: s.text("Form8", "Label3"), expected[index], NET_S)
    s.expect_soon("sender", lambda: s.text("Form8", "Label2"), "resad@zarvo.example")
    s.wait_for("the message's text", lambda: "Mart ayının hesabatını" in s.text("Form8", "TntMemo1"),
               seen=lambda: f"the body {(s.text('Form8', 'TntMemo1') or '')[:200]!r}")
    s.expect_soon("attachments", lambda: [r["cells"][0] for r in s.widget("Form8", "TntListView1")["rows"]],
                  ["hesabat-mart.csv", "görüş-planı.txt"])
    s.shot("reader-message")


def send_composed(s, subject, body):
    """Presses "Göndər" in the compose window and checks what the SMTP server took."""
    s.shot("compose")
    s.click_widget("Form6", "TntButton1")
    s.expect_soon("the result panel shown", lambda: s.widget("Form6", "TntPanel2")["visible"], True, NET_S)
    s.expect_soon("result text", lambda: s.text("Form6", "TntPanel2"), "Məktub Göndərildi")
    sent = s.wait_for("the SMTP server to take the mail", lambda: spool_messages(s.smtp_dir),
                      seen=lambda: "nothing in its spool")
    s.expect("envelope recipients", sent[-1]["rcpt_tos"], [ADDRESS])
    s.expect("server login", sent[-1]["login"], f"{USER}+{DOMAIN}")
    with open(os.path.join(s.smtp_dir, "spool", sent[-1]["file"]), "rb") as f:
        wire = email.message_from_binary_file(f, policy=email.policy.default)
    s.expect("subject on the wire", str(wire["Subject"]), subject)
    s.expect("text on the wire", wire.get_content().splitlines(), body)
    s.shot("compose-sent")


def road(s):
    expected = subjects_of(s.seeded)
    n = len(expected)
    ini = os.path.join(s.app_dir, "Zarvo.ini")

    with s.step("start"):
        started = time.time()
        s.launch()
        s.activate("Form1")
        s.expect_soon("the test build's short mail check", lambda: s.window("Form1")["watchIntervalMs"], WATCH_MS)
        s.expect_soon("login error text before signing in", lambda: s.widget("Form1", "error")["visible"], False)
        s.shot("signed-out")

    with s.step("sign in"):
        s.expect("requests of the portal's pages before signing in", s.portal_requests(), [])
        signing_in = time.time()
        sign_in(s)
        signed_in = time.time()
        s.expect_soon("address after login", lambda: s.text("Form1", "pname"), ADDRESS)
        s.expect_soon('stored "Username"', lambda: ini_value(ini, "Username"), USER)
        s.expect_soon('stored "Mail"', lambda: ini_value(ini, "Mail"), ADDRESS)
        s.expect_soon('stored "Yadda saxla"', lambda: ini_value(ini, "Yadda saxla"), "1")
        s.expect_soon("contacts listed", lambda: [r["cells"][0] for r in s.widget("Form1", "users")["rows"]],
                      [c[0] for c in CONTACTS])
        home = s.wait_for("the home page to be asked for", s.portal_requests, NET_S,
                          seen=lambda: f"requests {s.portal_requests()}")
        s.expect("requests of the portal's pages after signing in", [(r["method"], r["path"]) for r in home],
                 [("GET", "/")])
        if home[0]["time"] < signing_in:
            raise Failed("the home page was asked for before the sign-in")

    with s.step("the count shows"):
        s.expect_soon("the count label", lambda: s.text("Form1", "Label2"), str(n), NET_S)
        s.expect_soon("balloon title", lambda: s.window("Form1")["tray"]["balloonTitle"], "Yeni Mail")
        s.expect_soon("balloon text", lambda: s.window("Form1")["tray"]["balloonText"], f"Sizin {n} yeni mailiniz var!")
        # IceWM's tray has no notification service, only a service file whose daemon never
        # comes: the program tries it, and the balloon is our own window, on screen, without
        # waiting for the bus to give up on the start (two minutes).
        s.expect_soon("balloon window shown", lambda: s.window("Form1")["balloon"]["visible"], True)
        log(f"the balloon showed {time.time() - signed_in:.1f} s after the signed-in layout")
        s.expect("starts of the service file's daemon", len(s.dead_notifier_starts()), 1)

        def balloon_on_screen():
            x, y, w, h = s.window("Form1")["balloon"]["frame"]
            return x >= 0 and y >= 0 and x + w <= 1280 and y + h <= 1024 and w >= 50 and h >= 20
        s.wait_for("the balloon wholly on screen", balloon_on_screen,
                   seen=lambda: f"its frame {(s.window('Form1') or {}).get('balloon', {}).get('frame')}")
        s.expect_soon("tray icon", lambda: icon_name(s), "icon2.ico")
        s.shot("signed-in-count")

    with s.step("a click on the balloon opens the reader"):
        s.click(s.window("Form1")["balloon"]["frame"])
        s.wait_for("the reader", lambda: shown(s.window("Form8")), NET_S)
        s.expect_soon("balloon window after the click", lambda: s.window("Form1")["balloon"]["visible"], False)
        s.shot("balloon-clicked")

    with s.step("F2 lists the seeded messages"):
        s.activate("Form1")
        s.key("F2")
        s.wait_for("the reader", lambda: shown(s.window("Form8")), NET_S)
        s.expect_soon("subjects listed in server order",
                      lambda: [r["cells"][1] for r in s.widget("Form8", "mesajbox")["rows"]], expected, NET_S)
        s.expect_soon("status text", lambda: s.text("Form8", "TntLabel5"), "Məktubar Qəbul Olundu!!!")
        s.expect_soon("tray icon after opening the reader", lambda: icon_name(s), "icon1.ico")
        s.shot("reader-list")

    with s.step("open one"):
        open_report(s, expected)

    subject = "Salam özümə, ZARVO-dan"
    body = ["Bu məktub ZARVO! Live-dan göndərildi.", "Sağ olun!"]
    with s.step('F5, write a mail to the demo account, "Göndər"'):
        s.key("F5")
        s.activate("Form6")
        s.click_widget("Form6", "Edit1")
        s.type_into("Form6", "Edit1", ADDRESS)
        s.key("Tab")
        s.focus_is("Form6", "Edit2")
        s.key("Tab")
        s.type_into("Form6", "Edit3", subject)
        s.key("Tab")
        s.type_into("Form6", "Memo1", "\n".join(body))
        s.expect_soon('"Göndər" enabled', lambda: s.widget("Form6", "TntButton1")["enabled"], True)
        s.expect_soon("button", lambda: s.text("Form6", "TntButton1"), "Göndər")
        send_composed(s, subject, body)

    with s.step("the mail arrives and the next check announces it"):
        s.expect_soon("the mail check's count", lambda: s.text("Form1", "Label2"), str(n + 1), WATCH_MS / 1000 * 3 + WAIT_S)
        s.expect_soon("balloon text", lambda: s.window("Form1")["tray"]["balloonText"], f"Sizin {n + 1} yeni mailiniz var!")
        s.expect_soon("tray icon", lambda: icon_name(s), "icon2.ico")
        s.shot("new-mail-announced")

    with s.step("F2 lists the new mail"):
        s.activate("Form6")
        s.key("F2")
        s.wait_for("the reader", lambda: shown(s.window("Form8")), NET_S)
        s.expect_soon(f"the reader's list of {n + 1}", lambda: len(s.widget("Form8", "mesajbox")["rows"]), n + 1, NET_S)
        s.expect_soon("the new mail, last", lambda: s.widget("Form8", "mesajbox")["rows"][-1]["cells"][:2],
                      [ADDRESS, subject])
        s.shot("reader-new-mail")

    with s.step('Alt+F4 ends the program and "userlist.zv" is on disk'):
        s.activate("Form8")
        s.key("alt+F4")
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)
        s.expect("exit code", s.app.returncode, 0)
        userlist = os.path.join(s.app_dir, "userlist.zv")
        if not os.path.isfile(userlist):
            raise Failed('"userlist.zv" is not in the program folder after the exit')
        if os.path.getmtime(userlist) < started:
            raise Failed('the exit did not write "userlist.zv"')
        with open(userlist, "rb") as f:
            s.expect("contact list on disk", f.read().decode().split("\r\n"), [c[0] for c in CONTACTS] + [""])
        s.expect("requests of the portal's pages in the whole run", [r["path"] for r in s.portal_requests()], ["/"])
        s.shot("ended")


def desktop(s, tray):
    with s.step("start"):
        s.launch()
        s.activate("Form1")
        s.expect_soon("tray seen by the program", lambda: s.window("Form1")["tray"]["available"], tray)
        s.shot("started")

    with s.step("sign in"):
        sign_in(s)

    with s.step("a close request hides the main window"):
        wid = s.activate("Form1")
        # As the caption's close button would: WM_DELETE_WINDOW through the window manager.
        run(["wmctrl", "-i", "-c", wid], env=s.env)
        if tray:
            s.expect_soon("the main window shown", lambda: s.window("Form1")["visible"], False)
        else:
            # Without a tray nothing could bring a hidden window back: the program minimises it
            # instead. The window manager may refuse to iconify a tool window (IceWM does: a
            # tool window has no minimise action); then it stays on screen. Either way it must
            # stay a managed window, never withdrawn.
            s.expect_soon("the main window minimised", lambda: s.window("Form1")["minimized"], True)
            s.holds("the main window stays managed", lambda: wm_state(s, wid) in ("Iconic", "Normal"), 2,
                    seen=lambda: f"WM_STATE {wm_state(s, wid)}: unreachable")
            log(f"  without a tray the window manager keeps the main window {wm_state(s, wid)}")
        s.expect("program still running", s.app.poll(), None)
        s.shot("closed")

    with s.step("a second start brings the running program forward and ends, with its launcher's busy cursor"):
        # As a launcher with startup notification starts it: the running program ends the
        # launch the second start brought, since that start shows no window of its own. Some
        # launchers give a Wayland activation token beside the startup id on X11 too: the
        # startup id is the one that ends the launch.
        startup_id = f"e2e-launcher-{os.getpid()}-zarvo-live-0_TIME{int(time.time()) % 100000}"
        second = s.start_program("second-start", DESKTOP_STARTUP_ID=startup_id,
                                 XDG_ACTIVATION_TOKEN=f"e2e-activation-{os.getpid()}")
        try:
            s.wait_for("the second start to end", lambda: second.poll() is not None,
                       seen=lambda: "it still runs: two programs on one folder")
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
        s.expect("second start's exit code", second.returncode, 0)
        s.wait_for("the main window to be shown again", lambda: shown(s.window("Form1")))
        s.expect_soon("the window manager's state of it", lambda: wm_state(s, wid), "Normal")
        s.expect_soon("the launch ended on the root window", lambda: s.state()["startupMessages"],
                      [f'remove: ID="{startup_id}"'])
        s.activate("Form1")
        s.expect_soon("still the signed-in program", lambda: s.text("Form1", "pname"), ADDRESS)
        s.shot("shown-again")

    with s.step("Alt+F4 ends the program"):
        s.activate("Form1")
        s.key("alt+F4")
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)
        s.expect("exit code", s.app.returncode, 0)
        s.shot("ended")


def installed(s):
    desktop_entry = os.path.join(s.root, "usr", "share", "applications", "zarvo-live.desktop")
    wm_class = next(l.split("=", 1)[1].strip() for l in open(desktop_entry, encoding="utf-8")
                    if l.startswith("StartupWMClass="))

    with s.step("start from the installed folder"):
        s.launch()
        wid = s.activate("Form1")
        s.shot("started")

    with s.step("the window's class is the desktop entry's and it shows the program's icon"):
        s.wait_for(f"WM_CLASS to name {wm_class!r}", lambda: f'"{wm_class}"' in xprop_value(s, wid, "WM_CLASS"),
                   seen=lambda: f"WM_CLASS {xprop_value(s, wid, 'WM_CLASS')!r}")
        # On X11 docks match WM_CLASS with the entry (Qt 6.4 publishes the desktop file name
        # only on Wayland, as the app id, and to the notification service).
        sizes = (16, 22, 24, 32, 48)
        s.wait_for(f"the main window's icon in {sizes} px",
                   lambda: all(f"Icon ({n} x {n})" in xprop_value(s, wid, "_NET_WM_ICON") for n in sizes),
                   seen=lambda: f"_NET_WM_ICON {xprop_value(s, wid, '_NET_WM_ICON')[:200]!r}")
        log(f"  WM_CLASS {xprop_value(s, wid, 'WM_CLASS').split('=', 1)[-1].strip()}")

    with s.step("the old launcher's copy and links are gone, the user's files stay"):
        s.expect_soon("the user's folder", lambda: sorted(os.listdir(s.user_dir)), ["Zarvo.ini", "notes.txt", "userlist.zv"])

    with s.step("sign in"):
        sign_in(s)
        s.expect_soon("address after login", lambda: s.text("Form1", "pname"), ADDRESS)
        s.expect_soon('stored "Username" in the user\'s folder',
                      lambda: ini_value(os.path.join(s.user_dir, "Zarvo.ini"), "Username"), USER)

    with s.step('Alt+F4: the files are in ~/.local/share/zarvo-live, private, none beside the program'):
        started = time.time() - 1
        s.activate("Form1")
        s.key("alt+F4")
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)
        s.expect("exit code", s.app.returncode, 0)
        for name in ("Zarvo.ini", "userlist.zv"):
            path = os.path.join(s.user_dir, name)
            s.expect(f"mode of {name}", oct(os.stat(path).st_mode & 0o7777), oct(0o600))
        if os.path.getmtime(os.path.join(s.user_dir, "userlist.zv")) < started:
            raise Failed('the exit did not write "userlist.zv"')
        with open(os.path.join(s.user_dir, "userlist.zv"), "rb") as f:
            s.expect("contact list on disk", f.read().decode().split("\r\n"), [c[0] for c in CONTACTS] + [""])
        after = tree(s.root)
        changed = sorted(p for p in set(after) | set(s.installed_files) if after.get(p) != s.installed_files.get(p))
        s.expect("what changed in the installed tree", changed, [])
        s.expect("the user's folder", sorted(os.listdir(s.user_dir)), ["Zarvo.ini", "notes.txt", "userlist.zv"])
        s.shot("ended")


def sni(s):
    n = len(s.seeded)
    tick_s = WATCH_MS / 1000

    def boxes():
        return s.state()["errorBoxes"]

    def ticks():
        return s.window("Form1")["watchTicks"]

    with s.step("start"):
        s.launch()
        s.activate("Form1")
        s.expect_soon("StatusNotifierItem tray seen by the program",
                      lambda: s.window("Form1")["tray"]["statusNotifier"], True)
        s.wait_for("the tray icon registered with the watcher", lambda: (s.dbus_seen() or {}).get("items"),
                   seen=lambda: f"the record {s.dbus_seen()!r}")
        s.shot("started")

    with s.step("sign in"):
        sign_in(s)

    with s.step("the next balloon replaces the login's notification"):
        notes = s.wait_for("the login's notification and the next tick's",
                           lambda: (lambda r: r if len(r) >= 2 else None)((s.dbus_seen() or {}).get("notifications", [])),
                           tick_s * 3 + WAIT_S, seen=lambda: f"the record {s.dbus_seen()!r}")
        first, second = notes[0], notes[1]
        s.expect("first notification", (first["app"], first["summary"], first["body"], first["replaces_id"]),
                 ("ZARVO! Live", "Yeni Mail", f"Sizin {n} yeni mailiniz var!", 0))
        s.expect("its time-out (ms)", first["timeout"], 60000)
        s.expect("second notification replaces the first", second["replaces_id"], first["id"])
        s.expect("notifications the desktop keeps", sorted({x["id"] for x in notes}), [first["id"]])
        s.shot("notified")

    with s.step("after a close request a click on the item shows the main window"):
        wid = s.activate("Form1")
        run(["wmctrl", "-i", "-c", wid], env=s.env)
        s.expect_soon("the main window shown", lambda: s.window("Form1")["visible"], False)
        item = s.dbus_seen()["items"][-1]
        bus_name, _, path = item["service"].partition("/")
        run(["dbus-send", "--session", "--type=method_call", f"--dest={bus_name}", "/" + (path or "StatusNotifierItem"),
             "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"], env=s.env)
        s.wait_for("the main window to be shown again", lambda: shown(s.window("Form1")))
        s.expect_soon("the window manager's state of it", lambda: wm_state(s, wid), "Normal")
        s.shot("shown-by-activation")

    with s.step("failing ticks open one error box, above the main window"):
        run([PY, DOVECOT, "stop", "--dir", s.dovecot_dir])
        box = s.wait_for("the watch's error box", boxes, tick_s * 3 + WAIT_S)[0]
        s.expect("its owner", box["owner"], "Form1")
        s.expect("its title", box["title"], "ZARVO! Live")
        box_wid = int(box["xid"])

        def on_screen():
            x, y, w, h = boxes()[0]["frame"]
            return x >= 0 and y >= 0 and x + w <= 1280 and y + h <= 1024
        s.wait_for("the box wholly on screen", on_screen, seen=lambda: f"its frame {(boxes() or [{}])[0].get('frame')}")
        main_wid = int(s.window("Form1")["xid"])

        def above():
            order = s.stacking()
            return box_wid in order and main_wid in order and order.index(box_wid) > order.index(main_wid)
        s.wait_for("the box to stack above the main window", above, seen=lambda: f"stacking {s.stacking()}")
        s.shot("error-box-above-main-window")
        # Two more ticks fail meanwhile: the third from now has begun when both have ended.
        after = ticks() + 3
        s.holds("one box open while more ticks fail", lambda: len(boxes()) == 1, lambda: ticks() >= after,
                tick_s * 3 + WAIT_S, seen=lambda: f"error boxes {(s.state() or {}).get('errorBoxes')}")
        # Each report is a new box: a box is told by its X window, since the next failing tick may
        # open the next one before a look sees none open.
        s.activate_box(box_wid)
        s.key("Return")
        s.wait_for("the box to close", lambda: all(b["xid"] != str(box_wid) for b in boxes()))
        box_wid = int(s.wait_for("a new box at the next failing tick",
                                 lambda: [b for b in boxes() if b["xid"] != str(box_wid)], tick_s * 3 + WAIT_S)[0]["xid"])
        s.shot("error-box-again")
        s.activate_box(box_wid)
        s.key("Return")
        s.wait_for("the box to close", lambda: all(b["xid"] != str(box_wid) for b in boxes()))

    with s.step("the server back, the watch finds the mail again"):
        # Until then each failing tick may open a box, which would take the keys of the next step.
        run([PY, DOVECOT, "start", "--dir", s.dovecot_dir])
        balloons = s.window("Form1")["tray"]["balloons"]

        def close_boxes():
            for b in (s.state() or {}).get("errorBoxes") or []:
                s.activate_box(int(b["xid"]))
                s.key("Return")
                s.wait_for("the box to close", lambda: all(x["xid"] != b["xid"] for x in boxes()))
        s.wait_for("a tick that announces the mail", lambda: s.window("Form1")["tray"]["balloons"] > balloons,
                   tick_s * 3 + WAIT_S, meanwhile=close_boxes)
        close_boxes()
        s.expect_soon("balloon text", lambda: s.window("Form1")["tray"]["balloonText"], f"Sizin {n} yeni mailiniz var!")

    with s.step("Alt+F4 ends the program"):
        s.activate("Form1")
        s.key("alt+F4")
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)
        s.expect("exit code", s.app.returncode, 0)


def sni_late(s):
    """A tray watcher and its host that come after the program started (a desktop's shell
    starting late): the program registers its icon there, and the item works."""
    with s.step("start without a tray watcher"):
        s.launch()
        s.activate("Form1")
        s.expect_soon("no StatusNotifierItem tray seen yet", lambda: s.window("Form1")["tray"]["statusNotifier"], False)
        s.expect("nothing registered", (s.dbus_seen() or {}).get("items"), [])

    with s.step("the watcher appears: the icon is registered there"):
        s.start_watcher()
        s.wait_for("the tray icon registered with the late watcher", lambda: (s.dbus_seen() or {}).get("items"),
                   seen=lambda: f"the record {s.dbus_seen()!r}")
        s.expect_soon("StatusNotifierItem tray seen by the program", lambda: s.window("Form1")["tray"]["statusNotifier"], True)
        item = s.dbus_seen()["items"][-1]
        bus_name, _, path = item["service"].partition("/")
        path = "/" + (path or "StatusNotifierItem")
        props = run(["dbus-send", "--session", "--print-reply", f"--dest={bus_name}", path,
                     "org.freedesktop.DBus.Properties.GetAll", "string:org.kde.StatusNotifierItem"], env=s.env)
        s.expect("its title", '"ZARVO! Live"' in props, True)
        s.expect("it carries the icon's pictures", "IconPixmap" in props and "array of bytes" in props, True)
        s.shot("registered-late")

    def call(method):
        run(["dbus-send", "--session", "--type=method_call", f"--dest={bus_name}", path,
             f"org.kde.StatusNotifierItem.{method}", "int32:10", "int32:10"], env=s.env)

    with s.step("after a close request a click on the item shows the main window"):
        wid = s.activate("Form1")
        run(["wmctrl", "-i", "-c", wid], env=s.env)
        s.expect_soon("the main window hidden to the tray", lambda: s.window("Form1")["visible"], False)
        call("Activate")
        s.wait_for("the main window to be shown again", lambda: shown(s.window("Form1")))
        s.expect_soon("the window manager's state of it", lambda: wm_state(s, wid), "Normal")

    with s.step("the host's ContextMenu call pops the tray menu up"):
        call("ContextMenu")
        menu = s.wait_for("the tray menu", lambda: (s.state() or {}).get("popupMenu"))
        items = [a for a in menu["items"] if a]
        s.expect("its first and last items", (items[0], items[-1]), ("Göstər/Gizlət", "Çıxış"))
        s.shot("tray-menu")
        s.key("Escape")
        s.wait_for("the menu to close", lambda: not (s.state() or {}).get("popupMenu"))

    with s.step("Alt+F4 ends the program"):
        s.activate("Form1")
        s.key("alt+F4")
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)
        s.expect("exit code", s.app.returncode, 0)


def placement(s, wm):
    """Where the reader and a dialog from it open on a small screen, beside the always-on-top
    main window, as the window manager has them."""

    def workarea():
        out = run(["xprop", "-root", "_NET_WORKAREA"], env=s.env)
        x, y, w, h = [int(v) for v in out.split("=", 1)[1].split(",")[:4]]
        return x, y, w, h

    def rect(frame):
        x, y, w, h = frame
        return x, y, x + w, y + h  # left, top, right, bottom (exclusive)

    def overlap(a, b):
        return max(0, min(a[2], b[2]) - max(a[0], b[0])) * max(0, min(a[3], b[3]) - max(a[1], b[1]))

    with s.step("start and sign in"):
        s.launch()
        sign_in(s)
        s.shot("signed-in")

    with s.step("the reader opens on the screen's free area, where the main window covers the least of it"):
        s.activate("Form1")
        s.key("F2")
        s.wait_for("the reader", lambda: shown(s.window("Form8")), NET_S)
        s.wait_for("its list", lambda: s.widget("Form8", "mesajbox")["rows"], NET_S)
        ax, ay, aw, ah = area = workarea()
        free = (ax, ay, ax + aw, ay + ah)
        main = rect(s.window("Form1")["frame"])
        reader = rect(s.window("Form8")["frame"])
        log(f"  screen {s.screen}, free area {area}, main window {main}, reader {reader}")
        s.expect("the main window on the free area", (main[0] >= free[0] and main[1] >= free[1]
                                                        and main[2] <= free[2] and main[3] <= free[3]), True)
        s.expect("the reader's top-left corner on the free area", (free[0] <= reader[0] < free[2], free[1] <= reader[1] < free[3]),
                 (True, True))
        width, height = reader[2] - reader[0], reader[3] - reader[1]
        if width <= aw:
            s.expect("the reader's right edge on the free area", reader[2] <= free[2], True)
        if height <= ah:
            s.expect("the reader's bottom edge on the free area", reader[3] <= free[3], True)
        room_beside = max(main[0] - free[0], free[2] - main[2]) >= width
        if room_beside:
            s.expect("the reader placed by the program, not at the screen's corner", reader[:2] != free[:2], True)
            s.expect("pixels of the reader under the main window", overlap(reader, main), 0)
        else:
            # The least the main window can cover: with the reader against the far edge.
            s.expect("the reader against the edge away from the main window",
                     reader[0] if main[0] - free[0] >= free[2] - main[2] else reader[2],
                     free[0] if main[0] - free[0] >= free[2] - main[2] else free[2])
        s.shot("reader")

    with s.step("a dialog from the reader lies above the main window, wholly on the screen"):
        s.activate("Form8")
        # The message with two files; its row lies left of the main window.
        row = next(r for r in s.widget("Form8", "mesajbox")["rows"] if "hesabat" in r["cells"][1])
        s.click(row["rect"])
        s.wait_for("the message", lambda: s.text("Form8", "Label3"), NET_S)
        # The file list chooses every file as a row is clicked (through the probe: on a small
        # screen the list may lie under the main window); Ctrl+S saves them.
        s.wait_for("the message's files", lambda: s.widget("Form8", "TntListView1")["rows"], NET_S)
        s.do(do="row", window="Form8", name="TntListView1", row=0)
        s.activate("Form8")
        s.do(do="focus", window="Form8", name="TntListView1")
        s.focus_is("Form8", "TntListView1")
        s.key("ctrl+s")
        dialog = int(s.wait_for('the "Saxla" dialog', lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Saxla$"], env=s.env, capture_output=True,
            text=True).stdout.split()[:1] or None)[0])
        geometry = run(["xwininfo", "-id", str(dialog)], env=s.env)
        g = {k.strip(): int(v) for k, v in (l.split(":", 1) for l in geometry.splitlines() if ":" in l)
             if k.strip() in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        box = (g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Absolute upper-left X"] + g["Width"],
               g["Absolute upper-left Y"] + g["Height"])
        log(f"  the dialog {box}")
        s.expect("the dialog wholly on the screen's free area",
                 box[0] >= free[0] and box[1] >= free[1] and box[2] <= free[2] and box[3] <= free[3], True)
        main_wid = int(s.window("Form1")["xid"])

        def above():
            order = s.stacking()
            return dialog in order and main_wid in order and order.index(dialog) > order.index(main_wid)
        s.wait_for("the dialog to stack above the main window", above, seen=lambda: f"stacking {s.stacking()}")
        s.shot("save-dialog")
        s.xdo("windowactivate", str(dialog))
        s.wait_for("the dialog to have the keyboard", lambda: s.state()["activeWindow"] == "saveDialog")
        # The first Escape may only close the name field's completion list.
        s.key("Escape")
        s.wait_for("the dialog to close", lambda: s.state()["activeWindow"] != "saveDialog" and not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Saxla$"], env=s.env, capture_output=True,
            text=True).stdout.split(), meanwhile=lambda: s.state()["activeWindow"] == "saveDialog" and s.key("Escape"))

    # mutter keeps Alt+F4 as its own close key; Ctrl+Q is the program's Exit too.
    key = "ctrl+q" if wm == "mutter" else "alt+F4"
    with s.step(f"{key} ends the program"):
        s.activate("Form1")
        s.key(key)
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)


def cannot_run(tools):
    """Why this machine cannot run a scenario (SKIP without root, 1 for a missing tool), or None."""
    if os.geteuid() != 0:
        log("SKIP: the end-to-end run starts its own Dovecot, which needs root")
        return SKIP
    for tool in tools:
        if not shutil.which(tool):
            log(f"FAIL: {tool} is missing; run scripts/install-deps.sh")
            return 1
    return None


def run_session(s, steps):
    """Runs steps() on session s: 0 when it passes; 1 with the failure's screenshots, state and
    logs left in s.out when it fails. The session is cleaned up either way."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        steps()
        log(f"PASS; screenshots in {s.out}")
        return 0
    except Failed as e:
        log(f"FAIL: {e}")
        s.record_failure()
        log(f"screenshots, state and logs in {s.out}")
        return 1
    finally:
        s.cleanup()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("scenario", choices=["road", "desktop", "installed", "sni", "placement"])
    p.add_argument("--screen", default="1280x1024", help="the display's size, WxH")
    p.add_argument("--package-dir", help="installed: the folder holding the built zarvo-live_*.deb")
    p.add_argument("--tray", dest="tray", action="store_true", default=True)
    p.add_argument("--no-tray", dest="tray", action="store_false")
    p.add_argument("--wm", choices=["icewm", "mutter"], default="icewm", help="the X window manager")
    p.add_argument("--late-watcher", action="store_true", help="sni: the tray watcher comes after the program")
    p.add_argument("--program", required=True)
    p.add_argument("--assets", required=True)
    p.add_argument("--mailbox", required=True)
    p.add_argument("--artifacts", required=True)
    args = p.parse_args()

    refused = cannot_run(("Xvfb", "icewm", "xdotool", "wmctrl", "xprop", "import", "dbus-daemon", "dbus-send"))
    if refused is not None:
        return refused
    s = Session(args)

    def steps():
        if args.scenario == "sni":
            s.start_dbus(late_watcher=args.late_watcher)
        else:
            if args.scenario == "road":
                s.leave_dead_notifier()
            s.start_session_bus()
        s.start_display(args.tray, args.wm)
        s.start_servers(args.mailbox)
        if args.scenario == "installed":
            s.install_package(args.package_dir)
            installed(s)
        else:
            s.install()
        if args.scenario == "road":
            road(s)
        elif args.scenario == "sni" and args.late_watcher:
            sni_late(s)
        elif args.scenario == "sni":
            sni(s)
        elif args.scenario == "desktop":
            desktop(s, args.tray)
        elif args.scenario == "placement":
            placement(s, args.wm)
    return run_session(s, steps)


if __name__ == "__main__":
    sys.exit(main())
