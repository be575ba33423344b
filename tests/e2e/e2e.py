#!/usr/bin/python3
"""End-to-end runs of ZARVO! Live on a real X server.

    e2e.py road    --program P --assets A --mailbox M --artifacts OUT
    e2e.py desktop --tray|--no-tray --program P --assets A --mailbox M --artifacts OUT
    e2e.py installed --package-dir D --program P --assets A --mailbox M --artifacts OUT
    e2e.py sni --program P --assets A --mailbox M --artifacts OUT

Starts Xvfb with IceWM, a private Dovecot (POP3) and aiosmtpd (SMTP) from the test fixtures on
free loopback ports, the mailbox seeded from M, and the program from a fresh folder of its own
(the program file as "ZARVO" with the assets next to it). The program is driven from outside
with xdotool, as a user would: keys, the stated tab orders and mouse clicks. What the windows
show is read through the probe that the test build of the program carries (E2eProbe.cpp).
Every step leaves a screenshot in OUT; a failing step says which one failed and why, and leaves
FAILED-<step>.png, state-at-failure.json and the program's output there.

road: sign in; the count shows; F2 lists the seeded messages; open one; F5, write a mail to
the demo account, "Göndər"; the mail arrives and the next check announces it; F2 lists it;
Alt+F4 ends the program and "userlist.zv" is on disk.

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
wholly on screen, and a new one only after the user closed it.
"""

import argparse
import contextlib
import email
import glob
import email.policy
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DOVECOT = os.path.join(ROOT, "tests", "servers", "dovecot", "dovecot_fixture.py")
SMTP = os.path.join(ROOT, "tests", "servers", "smtp", "smtp_fixture.py")
SNI_DESKTOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sni_desktop.py")
PY = "/usr/bin/python3"
USER, PASSWORD, DOMAIN = "demo", "demo-parol", "zarvo.example"
ADDRESS = f"{USER}@{DOMAIN}"
WATCH_MS = 6000  # the test build's mail check; the program's own is 200 s
SKIP = 77
CONTACTS = [("Aygün", "aygun@zarvo.example", "Bakı", 24, "Qadın", 3),
            ("Rəşad", "resad@zarvo.example", "Gəncə", 31, "Kişi", 8)]


class Failed(Exception):
    pass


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


class Session:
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
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.shots = 0
        self.step_name = "setup"

    # ---- set-up ---------------------------------------------------------------------------

    def start_display(self, tray):
        # A number of our own, well away from the ones desktops and xvfb-run take.
        for number in range(140 + os.getpid() % 50, 400):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                     # no reset when our last client leaves: the next would be refused meanwhile
                                     "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "xvfb.log"), "a"))
            self.env["DISPLAY"] = f":{number}"
            deadline = time.time() + 15
            while xvfb.poll() is None and time.time() < deadline:
                if subprocess.run(["xprop", "-root", "-len", "0", "_NET_ACTIVE_WINDOW"], env=self.env,
                                  capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
            if xvfb.poll() is None and time.time() < deadline:
                self.procs.append(xvfb)
                break
            # Taken at the same moment by another server: try the next number.
            xvfb.kill()
            xvfb.wait()
        else:
            raise Failed("Xvfb did not start (see xvfb.log)")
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
        xvfb = self.procs[-1]
        wm = subprocess.Popen(["icewm"], env=env, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(self.work, "icewm.log"), "w"))
        self.procs.append(wm)

        def managed():
            if xvfb.poll() is not None or wm.poll() is not None:
                with open(os.path.join(self.work, "icewm.log")) as f:
                    raise Failed(f"{'Xvfb' if xvfb.poll() is not None else 'IceWM'} ended early; IceWM said: "
                                 f"{f.read().strip()[:500]}")
            return self.xprop_root("_NET_SUPPORTING_WM_CHECK")

        self.wait("the window manager to take the display", managed, 30)
        if tray:
            self.wait("IceWM's system tray", lambda: self.tray_owner(), 20)
        else:
            time.sleep(1)
            if self.tray_owner():
                raise Failed("the desktop was to have no system tray, but one is there")

    def start_dbus(self):
        """A private session bus with the desktop's tray watcher and notification service."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=open(os.path.join(self.work, "dbus.log"), "w"), text=True)
        self.procs.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise Failed("dbus-daemon did not start (see dbus.log)")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.dbus_record = os.path.join(self.work, "dbus-record.json")
        self.procs.append(subprocess.Popen([PY, SNI_DESKTOP, self.dbus_record], env=self.env,
                                           stderr=open(os.path.join(self.work, "sni_desktop.log"), "w")))
        self.wait("the tray watcher and notification service on the bus",
                  lambda: (self.dbus_seen() or {}).get("ready"), 15)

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

    def start_servers(self, mailbox):
        self.dovecot_dir = os.path.join(self.work, "dovecot")
        self.smtp_dir = os.path.join(self.work, "smtp")
        run([PY, DOVECOT, "start", "--dir", self.dovecot_dir, "--port", str(free_port())])
        account = dict(l.rstrip("\n").split("=", 1) for l in open(os.path.join(self.dovecot_dir, "account")) if "=" in l)
        self.pop3_port = int(account["port"])
        self.ca_file = account["ca_file"]  # both servers' certificates come from this CA
        self.maildir = account["maildir"]
        run([PY, SMTP, "start", "--dir", self.smtp_dir, "--port", str(free_port()),
             "--maildir", f"{ADDRESS}={self.maildir}"])
        smtp_account = dict(l.rstrip("\n").split("=", 1) for l in open(os.path.join(self.smtp_dir, "account")) if "=" in l)
        self.smtp_port = int(smtp_account["port"])
        self.seeded = sorted(os.path.join(mailbox, n) for n in os.listdir(mailbox) if n.endswith(".eml"))
        run([PY, DOVECOT, "seed", "--dir", self.dovecot_dir] + self.seeded)
        log(f"servers: POP3 127.0.0.1:{self.pop3_port}, SMTP 127.0.0.1:{self.smtp_port}, "
            f"{len(self.seeded)} messages seeded")

    def install(self):
        # The program and its assets in one folder, no account stored yet; the address book
        # holds two contacts, whose list file is dated back so that the exit's write shows.
        shutil.copytree(self.args.assets, self.app_dir, ignore=shutil.ignore_patterns("CMakeLists.txt"))
        shutil.copy2(self.args.program, os.path.join(self.app_dir, "ZARVO"))
        with open(os.path.join(self.app_dir, "Zarvo.ini"), "w", encoding="utf-8", newline="\r\n") as f:
            for name, mail, city, age, sex, image in CONTACTS:
                f.write(f"[{name}]\nName={name}\nEmail={mail}\nCountry=Azərbaycan\nCity={city}\n"
                        f"Age={age}\nCins={sex}\nImage={image}\n")
        userlist = os.path.join(self.app_dir, "userlist.zv")
        with open(userlist, "wb") as f:
            f.write(b"".join(c[0].encode() + b"\r\n" for c in CONTACTS))
        os.utime(userlist, (time.time() - 86400, time.time() - 86400))

    def install_package(self, package_dir):
        # As dpkg lays the package out, with a home whose data folder the old launcher filled:
        # its copy of the program, links into /opt/zarvo-live, the user's two files (the list
        # readable by all, as the old program wrote it) and a file of the user's own.
        debs = glob.glob(os.path.join(package_dir, "zarvo-live_*.deb"))
        if len(debs) != 1:
            raise Failed(f"expected one zarvo-live_*.deb in {package_dir}, found {debs}")
        self.root = os.path.join(self.work, "root")
        run(["dpkg-deb", "-x", debs[0], self.root])
        self.app_dir = os.path.join(self.root, "usr", "lib", "zarvo-live")
        shutil.copy2(self.args.program, os.path.join(self.app_dir, "ZARVO"))
        self.home = os.path.join(self.work, "home")
        self.user_dir = os.path.join(self.home, ".local", "share", "zarvo-live")
        os.makedirs(self.user_dir)
        self.env["HOME"] = self.home
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            self.env.pop(name, None)
        shutil.copy2(self.args.program, os.path.join(self.user_dir, "ZARVO"))
        for name in ("pics", "icons", "sounds", "flash", "Skins", "country.txt", "city.txt"):
            os.symlink(f"/opt/zarvo-live/{name}", os.path.join(self.user_dir, name))
        with open(os.path.join(self.user_dir, "notes.txt"), "w") as f:
            f.write("mine\n")
        with open(os.path.join(self.user_dir, "Zarvo.ini"), "w", encoding="utf-8", newline="\r\n") as f:
            for name, mail, city, age, sex, image in CONTACTS:
                f.write(f"[{name}]\nName={name}\nEmail={mail}\nCountry=Azərbaycan\nCity={city}\n"
                        f"Age={age}\nCins={sex}\nImage={image}\n")
        os.chmod(os.path.join(self.user_dir, "Zarvo.ini"), 0o600)
        userlist = os.path.join(self.user_dir, "userlist.zv")
        with open(userlist, "wb") as f:
            f.write(b"".join(c[0].encode() + b"\r\n" for c in CONTACTS))
        os.chmod(userlist, 0o644)
        os.utime(userlist, (time.time() - 86400, time.time() - 86400))
        self.installed_files = tree(self.root)

    def start_program(self, name="program"):
        env = dict(self.env, ZARVO_E2E_POP3_PORT=str(self.pop3_port), ZARVO_E2E_SMTP_PORT=str(self.smtp_port),
                   ZARVO_E2E_CA_FILE=self.ca_file, ZARVO_E2E_PROBE=self.probe, ZARVO_E2E_WATCH_MS=str(WATCH_MS))
        out = open(os.path.join(self.out, f"{name}.log"), "w")
        # The new-mail sound is found relative to the working folder: the program's own.
        return subprocess.Popen([os.path.join(self.app_dir, "ZARVO")], cwd=self.app_dir, env=env,
                                stdout=out, stderr=subprocess.STDOUT)

    def cleanup(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        subprocess.run([PY, SMTP, "stop", "--dir", self.smtp_dir], capture_output=True) if hasattr(self, "smtp_dir") else None
        subprocess.run([PY, DOVECOT, "stop", "--dir", self.dovecot_dir], capture_output=True) if hasattr(self, "dovecot_dir") else None
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- seeing -----------------------------------------------------------------------------

    def state(self):
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(5)
                s.connect(self.probe)
                data = b""
                while not data.endswith(b"\n"):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            return json.loads(data)
        except (OSError, ValueError):
            return None

    def window(self, cls, st=None):
        st = st if st is not None else self.state()
        return (st or {}).get("windows", {}).get(cls)

    def widget(self, cls, name, st=None):
        w = self.window(cls, st)
        return (w or {}).get("widgets", {}).get(name)

    def text(self, cls, name, st=None):
        return (self.widget(cls, name, st) or {}).get("text")

    def wait(self, what, predicate, timeout=20, interval=0.2, may_end=False):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            if not may_end and self.app is not None and self.app.poll() is not None:
                raise Failed(f"the program ended (exit code {self.app.returncode}) while waiting for {what}")
            last = predicate()
            if last:
                return last
            time.sleep(interval)
        raise Failed(f"waited {timeout} s for {what}; it did not happen")

    def expect(self, what, actual, wanted):
        if actual != wanted:
            raise Failed(f"{what}: expected {wanted!r}, found {actual!r}")

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.out, f"{self.shots:02d}-{name}.png")
        r = subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, text=True)
        if r.returncode != 0:
            log(f"  (screenshot {name} failed: {r.stderr.strip()})")

    # ---- doing ------------------------------------------------------------------------------

    def xdo(self, *args):
        return run(["xdotool", *args], env=self.env)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", "--delay", "80", *keys)
        time.sleep(0.3)

    def type(self, text):
        self.xdo("type", "--clearmodifiers", "--delay", "40", text)
        time.sleep(0.3)

    def type_checked(self, cls, name, lines):
        """Types lines (Return between them) into the focused field of cls and checks what the
        field holds. Under load xdotool can drop a character that it must first map to a key
        (such as "ə"); the user would retype it, and so does the test, a few times at most."""
        for _ in range(3):
            for i, line in enumerate(lines):
                if i:
                    self.key("Return")
                self.type(line)
            if self.text(cls, name) == "\n".join(lines):
                return
            self.key("ctrl+a")
            self.key("BackSpace")

    def click(self, rect, button=1):
        x, y, w, h = rect
        self.xdo("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        time.sleep(0.2)
        self.xdo("click", str(button))
        time.sleep(0.3)

    def click_widget(self, cls, name):
        w = self.wait(f"{name} of {cls} to be shown",
                      lambda: (lambda x: x if x and x["visible"] else None)(self.widget(cls, name)), 10)
        self.click(w["rect"])

    def activate(self, cls):
        """Brings the program's window of class cls to the front with the keyboard focus, as the
        window manager does on a click; returns its X window id."""
        w = self.wait(f"the {cls} window to be shown",
                      lambda: (lambda w: w if w and w["visible"] and w["xid"] != "0" else None)(self.window(cls)), 15)
        for _ in range(3):
            subprocess.run(["xdotool", "windowactivate", w["xid"]], env=self.env, capture_output=True, timeout=10)
            try:
                self.wait(f'"{w["title"]}" to become the active window', lambda: (self.window(cls) or {}).get("active"), 3)
                time.sleep(0.3)
                return w["xid"]
            except Failed:
                continue
        raise Failed(f'the window "{w["title"]}" does not become the active window')

    def focus_is(self, name, timeout=5):
        self.wait(f"the keyboard focus on {name}", lambda: (self.state() or {}).get("focus") == name, timeout)

    @contextlib.contextmanager
    def step(self, name):
        self.step_name = name
        log(f"STEP {name}")
        t = time.time()
        try:
            yield
        except Failed as e:
            raise Failed(f'step "{name}" failed: {e}') from None
        log(f"  ok ({time.time() - t:.1f} s)")

    def record_failure(self):
        self.shot(f"FAILED-{self.step_name.replace(' ', '-')}")
        st = self.state()
        with open(os.path.join(self.out, "state-at-failure.json"), "w") as f:
            json.dump(st, f, ensure_ascii=False, indent=1)
        if getattr(self, "dbus_record", None) and os.path.exists(self.dbus_record):
            shutil.copy(self.dbus_record, self.out)
        for name in ("xvfb.log", "icewm.log", "dbus.log", "sni_desktop.log"):
            src = os.path.join(self.work, name)
            if os.path.exists(src):
                shutil.copy(src, self.out)
        for d, name in ((getattr(self, "smtp_dir", None), "log"), (getattr(self, "dovecot_dir", None), "log/dovecot.log")):
            if d and os.path.exists(os.path.join(d, name)):
                shutil.copy(os.path.join(d, name), os.path.join(self.out, os.path.basename(d) + ".log"))


def tree(root):
    """Every path under root with its kind, size and mode: what a run may not change."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            out[os.path.relpath(p, root)] = (st.st_mode, st.st_size)
    return out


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


def spool_messages(smtp_dir):
    spool = os.path.join(smtp_dir, "spool")
    if not os.path.isdir(spool):
        return []
    return [json.load(open(os.path.join(spool, n))) for n in sorted(os.listdir(spool)) if n.endswith(".json")]


# ---- the scenarios --------------------------------------------------------------------------

def sign_in(s):
    s.activate("Form1")
    s.click_widget("Form1", "Edit1")
    s.focus_is("Edit1")
    s.type(USER)
    s.key("Tab")
    s.focus_is("Edit2")
    s.type(PASSWORD)
    s.key("Tab")
    s.focus_is("CheckBox1")
    s.key("space")
    s.wait('"Yadda saxla" ticked', lambda: (s.widget("Form1", "CheckBox1") or {}).get("checked"), 5)
    s.key("Tab")
    s.focus_is("Button1")
    s.key("Return")
    s.wait("the signed-in layout (login panel hidden, address shown)",
           lambda: not s.widget("Form1", "Panel3")["visible"] and s.widget("Form1", "pname")["visible"], 30)


def road(s):
    expected = subjects_of(s.seeded)
    n = len(expected)
    ini = os.path.join(s.app_dir, "Zarvo.ini")

    with s.step("start"):
        started = time.time()
        s.app = s.start_program()
        s.activate("Form1")
        s.wait("the test build's short mail check", lambda: (s.window("Form1") or {}).get("watchIntervalMs") == WATCH_MS, 10)
        s.expect("login error text before signing in", s.widget("Form1", "error")["visible"], False)
        s.shot("signed-out")

    with s.step("sign in"):
        sign_in(s)
        s.expect("address after login", s.text("Form1", "pname"), ADDRESS)
        s.expect('stored "Username"', ini_value(ini, "Username"), USER)
        s.expect('stored "Mail"', ini_value(ini, "Mail"), ADDRESS)
        s.expect('stored "Yadda saxla"', ini_value(ini, "Yadda saxla"), "1")
        s.expect("contacts listed", [r["cells"][0] for r in s.widget("Form1", "users")["rows"]],
                 [c[0] for c in CONTACTS])

    with s.step("the count shows"):
        s.wait(f"the count label to show {n}", lambda: s.text("Form1", "Label2") == str(n), 10)
        tray = s.window("Form1")["tray"]
        s.expect("balloon title", tray["balloonTitle"], "Yeni Mail")
        s.expect("balloon text", tray["balloonText"], f"Sizin {n} yeni mailiniz var!")
        # IceWM's tray has no notification service: the balloon is our own window, on screen.
        balloon = s.window("Form1").get("balloon") or {}
        s.expect("balloon window shown", balloon.get("visible"), True)
        x, y, w, h = balloon["frame"]
        if x < 0 or y < 0 or x + w > 1280 or y + h > 1024 or w < 50 or h < 20:
            raise Failed(f"the balloon is not wholly on screen: {balloon['frame']}")
        s.expect("tray icon", os.path.basename(tray["iconFile"].replace("\\", "/")), "icon2.ico")
        s.shot("signed-in-count")

    with s.step("F2 lists the seeded messages"):
        s.activate("Form1")
        s.key("F2")
        s.wait(f"the reader to list {n} messages",
               lambda: (s.window("Form8") or {}).get("visible") and len(s.widget("Form8", "mesajbox")["rows"]) == n, 30)
        rows = s.widget("Form8", "mesajbox")["rows"]
        s.expect("subjects in server order", [r["cells"][1] for r in rows], expected)
        s.expect("status text", s.text("Form8", "TntLabel5"), "Məktubar Qəbul Olundu!!!")
        s.expect("tray icon after opening the reader",
                 os.path.basename(s.window("Form1")["tray"]["iconFile"].replace("\\", "/")), "icon1.ico")
        s.shot("reader-list")

    with s.step("open one"):
        # Only a mouse click opens a message; the one with two files.
        index = next(i for i, subject in enumerate(expected) if "hesabat" in subject)
        s.activate("Form8")
        s.click(s.widget("Form8", "mesajbox")["rows"][index]["rect"])
        s.wait("the opened message's subject", lambda: s.text("Form8", "Label3") == expected[index], 20)
        s.expect("sender", s.text("Form8", "Label2"), "resad@zarvo.example")
        body = s.text("Form8", "TntMemo1") or ""
        if "Mart ayının hesabatını" not in body:
            raise Failed(f"the body does not show the message's text: {body[:200]!r}")
        files = [r["cells"][0] for r in s.widget("Form8", "TntListView1")["rows"]]
        s.expect("attachments", files, ["hesabat-mart.csv", "görüş-planı.txt"])
        s.shot("reader-message")

    subject = "Salam özümə, ZARVO-dan"
    with s.step('F5, write a mail to the demo account, "Göndər"'):
        s.key("F5")
        s.wait("the compose window", lambda: (s.window("Form6") or {}).get("visible"), 15)
        s.activate("Form6")
        s.click_widget("Form6", "Edit1")
        s.type(ADDRESS)
        s.key("Tab")
        s.focus_is("Edit2")
        s.key("Tab")
        s.focus_is("Edit3")
        s.type_checked("Form6", "Edit3", [subject])
        s.key("Tab")
        s.focus_is("Memo1")
        body = ["Bu məktub ZARVO! Live-dan göndərildi.", "Sağ olun!"]
        s.type_checked("Form6", "Memo1", body)
        s.expect("text typed", s.text("Form6", "Memo1"), "\n".join(body))
        s.expect("To", s.text("Form6", "Edit1"), ADDRESS)
        s.expect("subject typed", s.text("Form6", "Edit3"), subject)
        s.wait('"Göndər" enabled', lambda: s.widget("Form6", "TntButton1")["enabled"], 5)
        s.expect("button", s.text("Form6", "TntButton1"), "Göndər")
        s.shot("compose")
        s.click_widget("Form6", "TntButton1")
        s.wait("the result panel", lambda: s.widget("Form6", "TntPanel2")["visible"], 30)
        s.expect("result text", s.text("Form6", "TntPanel2"), "Məktub Göndərildi")
        sent = s.wait("the SMTP server to take the mail", lambda: spool_messages(s.smtp_dir), 10)
        s.expect("envelope recipients", sent[-1]["rcpt_tos"], [ADDRESS])
        s.expect("server login", sent[-1]["login"], f"{USER}+{DOMAIN}")
        with open(os.path.join(s.smtp_dir, "spool", sent[-1]["file"]), "rb") as f:
            wire = email.message_from_binary_file(f, policy=email.policy.default)
        s.expect("subject on the wire", str(wire["Subject"]), subject)
        s.expect("text on the wire", wire.get_content().splitlines(), body)
        s.shot("compose-sent")

    with s.step("the mail arrives and the next check announces it"):
        s.wait(f"the mail check to count {n + 1}", lambda: s.text("Form1", "Label2") == str(n + 1), WATCH_MS / 1000 * 3 + 20)
        tray = s.window("Form1")["tray"]
        s.expect("balloon text", tray["balloonText"], f"Sizin {n + 1} yeni mailiniz var!")
        s.expect("tray icon", os.path.basename(tray["iconFile"].replace("\\", "/")), "icon2.ico")
        s.shot("new-mail-announced")

    with s.step("F2 lists the new mail"):
        s.activate("Form6")
        s.key("F2")
        s.wait(f"the reader to list {n + 1} messages",
               lambda: len(s.widget("Form8", "mesajbox")["rows"]) == n + 1, 30)
        rows = s.widget("Form8", "mesajbox")["rows"]
        s.expect("the new mail, last", rows[-1]["cells"][:2], [ADDRESS, subject])
        s.shot("reader-new-mail")

    with s.step('Alt+F4 ends the program and "userlist.zv" is on disk'):
        s.activate("Form8")
        s.key("alt+F4")
        s.wait("the program to end", lambda: s.app.poll() is not None, 20, may_end=True)
        s.expect("exit code", s.app.returncode, 0)
        userlist = os.path.join(s.app_dir, "userlist.zv")
        if not os.path.isfile(userlist):
            raise Failed('"userlist.zv" is not in the program folder after the exit')
        if os.path.getmtime(userlist) < started:
            raise Failed('the exit did not write "userlist.zv"')
        with open(userlist, "rb") as f:
            s.expect("contact list on disk", f.read().decode().split("\r\n"), [c[0] for c in CONTACTS] + [""])
        s.shot("ended")


def desktop(s, tray):
    with s.step("start"):
        s.app = s.start_program()
        s.activate("Form1")
        s.wait("the probe", lambda: s.window("Form1"), 10)
        s.expect("tray seen by the program", s.window("Form1")["tray"]["available"], tray)
        s.shot("started")

    with s.step("sign in"):
        sign_in(s)

    with s.step("a close request hides the main window"):
        wid = s.activate("Form1")
        # As the caption's close button would: WM_DELETE_WINDOW through the window manager.
        run(["wmctrl", "-i", "-c", wid], env=s.env)
        if tray:
            s.wait("the main window to be hidden", lambda: not s.window("Form1")["visible"], 10)
        else:
            # Without a tray nothing could bring a hidden window back: the program minimises it
            # instead. The window manager may refuse to iconify a tool window (IceWM does: a
            # tool window has no minimise action); then it stays on screen. Either way it must
            # stay a managed window, never withdrawn.
            s.wait("the main window to be minimised", lambda: s.window("Form1")["minimized"], 10)
            time.sleep(1)
            state = wm_state(s, wid)
            log(f"  without a tray the window manager keeps the main window {state}")
            if state not in ("Iconic", "Normal"):
                raise Failed(f"the main window is no longer managed (WM_STATE {state}): unreachable")
        s.expect("program still running", s.app.poll(), None)
        s.shot("closed")

    with s.step("a second start brings the running program forward and ends"):
        second = s.start_program("second-start")
        try:
            second.wait(20)
        except subprocess.TimeoutExpired:
            second.kill()
            raise Failed("the second start did not end: two programs run on one folder")
        s.expect("second start's exit code", second.returncode, 0)
        s.wait("the main window to be shown again",
               lambda: (lambda w: w["visible"] and not w["minimized"])(s.window("Form1")), 10)
        s.wait("the window manager to show it", lambda: wm_state(s, wid) == "Normal", 10)
        s.activate("Form1")
        s.expect("still the signed-in program", s.text("Form1", "pname"), ADDRESS)
        s.shot("shown-again")

    with s.step("Alt+F4 ends the program"):
        s.activate("Form1")
        s.key("alt+F4")
        s.wait("the program to end", lambda: s.app.poll() is not None, 20, may_end=True)
        s.expect("exit code", s.app.returncode, 0)
        s.shot("ended")


def installed(s):
    desktop_entry = os.path.join(s.root, "usr", "share", "applications", "zarvo-live.desktop")
    wm_class = next(l.split("=", 1)[1].strip() for l in open(desktop_entry, encoding="utf-8")
                    if l.startswith("StartupWMClass="))

    with s.step("start from the installed folder"):
        s.app = s.start_program()
        wid = s.activate("Form1")
        s.shot("started")

    with s.step("the window's class is the desktop entry's and it shows the program's icon"):
        cls = xprop_value(s, wid, "WM_CLASS")
        if f'"{wm_class}"' not in cls:
            raise Failed(f"WM_CLASS is {cls!r}; the desktop entry's StartupWMClass is {wm_class!r}")
        # On X11 docks match WM_CLASS with the entry (Qt 6.4 publishes the desktop file name
        # only on Wayland, as the app id, and to the notification service).
        icon = xprop_value(s, wid, "_NET_WM_ICON")
        for size in (16, 22, 24, 32, 48):
            if f"Icon ({size} x {size})" not in icon:
                raise Failed(f"the main window's icon has no {size} px image: {icon[:200]!r}")
        log(f"  WM_CLASS {cls.split('=', 1)[-1].strip()}")

    with s.step("the old launcher's copy and links are gone, the user's files stay"):
        s.expect("the user's folder", sorted(os.listdir(s.user_dir)), ["Zarvo.ini", "notes.txt", "userlist.zv"])

    with s.step("sign in"):
        sign_in(s)
        s.expect("address after login", s.text("Form1", "pname"), ADDRESS)
        s.expect('stored "Username" in the user\'s folder', ini_value(os.path.join(s.user_dir, "Zarvo.ini"), "Username"),
                 USER)

    with s.step('Alt+F4: the files are in ~/.local/share/zarvo-live, private, none beside the program'):
        started = time.time() - 1
        s.activate("Form1")
        s.key("alt+F4")
        s.wait("the program to end", lambda: s.app.poll() is not None, 20, may_end=True)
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
    with s.step("start"):
        s.app = s.start_program()
        s.activate("Form1")
        s.wait("the probe", lambda: s.window("Form1"), 10)
        s.expect("StatusNotifierItem tray seen by the program", s.window("Form1")["tray"]["statusNotifier"], True)
        s.wait("the tray icon registered with the watcher", lambda: (s.dbus_seen() or {}).get("items"), 10)
        s.shot("started")

    with s.step("sign in"):
        sign_in(s)

    with s.step("the next balloon replaces the login's notification"):
        notes = s.wait("the login's notification and the next tick's",
                       lambda: (lambda r: r if len(r) >= 2 else None)((s.dbus_seen() or {}).get("notifications", [])),
                       WATCH_MS / 1000 * 3 + 20)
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
        s.wait("the main window to be hidden", lambda: not s.window("Form1")["visible"], 10)
        item = s.dbus_seen()["items"][-1]
        bus_name, _, path = item["service"].partition("/")
        run(["dbus-send", "--session", "--type=method_call", f"--dest={bus_name}", "/" + (path or "StatusNotifierItem"),
             "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"], env=s.env)
        s.wait("the main window to be shown again",
               lambda: (lambda w: w["visible"] and not w["minimized"])(s.window("Form1")), 10)
        s.wait("the window manager to show it", lambda: wm_state(s, wid) == "Normal", 10)
        s.shot("shown-by-activation")

    with s.step("failing ticks open one error box, above the main window"):
        run([PY, DOVECOT, "stop", "--dir", s.dovecot_dir])
        boxes = s.wait("the watch's error box", lambda: (s.state() or {}).get("errorBoxes"), WATCH_MS / 1000 * 3 + 30)
        box = boxes[0]
        s.expect("its owner", box["owner"], "Form1")
        s.expect("its title", box["title"], "ZARVO! Live")
        x, y, w, h = box["frame"]
        if x < 0 or y < 0 or x + w > 1280 or y + h > 1024:
            raise Failed(f"the box is not wholly on screen: {box['frame']}")
        main_wid = int(s.window("Form1")["xid"])
        box_wid = int(box["xid"])

        def above():
            order = s.stacking()
            return box_wid in order and main_wid in order and order.index(box_wid) > order.index(main_wid)
        s.wait("the box to stack above the main window", above, 10)
        s.shot("error-box-above-main-window")
        # Two more ticks fail meanwhile.
        time.sleep(WATCH_MS / 1000 * 2.5)
        s.expect("boxes open after more failing ticks", len((s.state() or {}).get("errorBoxes", [])), 1)
        s.xdo("windowactivate", "--sync", str(box_wid))
        s.key("Return")
        s.wait("the box to close", lambda: not (s.state() or {}).get("errorBoxes"), 10)
        s.wait("a new box at the next failing tick", lambda: (s.state() or {}).get("errorBoxes"), WATCH_MS / 1000 * 3 + 30)
        s.shot("error-box-again")
        box_wid = int(s.state()["errorBoxes"][0]["xid"])
        s.xdo("windowactivate", "--sync", str(box_wid))
        s.key("Return")
        s.wait("the box to close", lambda: not (s.state() or {}).get("errorBoxes"), 10)

    with s.step("Alt+F4 ends the program"):
        s.activate("Form1")
        s.key("alt+F4")
        s.wait("the program to end", lambda: s.app.poll() is not None, 20, may_end=True)
        s.expect("exit code", s.app.returncode, 0)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("scenario", choices=["road", "desktop", "installed", "sni"])
    p.add_argument("--package-dir", help="installed: the folder holding the built zarvo-live_*.deb")
    p.add_argument("--tray", dest="tray", action="store_true", default=True)
    p.add_argument("--no-tray", dest="tray", action="store_false")
    p.add_argument("--program", required=True)
    p.add_argument("--assets", required=True)
    p.add_argument("--mailbox", required=True)
    p.add_argument("--artifacts", required=True)
    args = p.parse_args()

    if os.geteuid() != 0:
        log("SKIP: the end-to-end run starts its own Dovecot, which needs root")
        return SKIP
    for tool in ("Xvfb", "icewm", "xdotool", "wmctrl", "xprop", "import", "dbus-daemon", "dbus-send"):
        if not shutil.which(tool):
            log(f"FAIL: {tool} is missing; run scripts/install-deps.sh")
            return 1

    s = Session(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        if args.scenario == "sni":
            s.start_dbus()
        s.start_display(args.tray)
        s.start_servers(args.mailbox)
        if args.scenario == "installed":
            s.install_package(args.package_dir)
            installed(s)
        else:
            s.install()
        if args.scenario == "road":
            road(s)
        elif args.scenario == "sni":
            sni(s)
        elif args.scenario == "desktop":
            desktop(s, args.tray)
        log(f"PASS; screenshots in {s.out}")
        return 0
    except Failed as e:
        log(f"FAIL: {e}")
        s.record_failure()
        log(f"screenshots, state and logs in {s.out}")
        return 1
    finally:
        s.cleanup()


if __name__ == "__main__":
    sys.exit(main())
