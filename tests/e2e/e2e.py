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
watch announces the mail again.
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
PORTAL = os.path.join(ROOT, "tests", "servers", "portal", "portal_fixture.py")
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
CONTACTS = [("Aygün", "aygun@zarvo.example", "Bakı", 24, "Qadın", 3),
            ("Rəşad", "resad@zarvo.example", "Gəncə", 31, "Kişi", 8)]


# The letters beyond ASCII that the roads type, each with its capital, given keys of their own
# (Session.map_keys): all of the Azerbaijani alphabet's.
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
                     "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "XAUTHORITY")
# Until a run starts its own bus there is none: nothing falls back to the user's bus or starts
# one through dbus-launch.
NO_BUS = "unix:path=/dev/null/no-session-bus"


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
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM") + DESKTOP_VARIABLES:
            self.env.pop(name, None)
        # GLib (the Python helpers, any GTK a plugin would bring) without the desktop's VFS,
        # settings daemon and modules; the data and configuration folders Debian's own.
        no_modules = os.path.join(self.work, "no-gio-modules")
        os.makedirs(no_modules)
        self.env.update(DBUS_SESSION_BUS_ADDRESS=NO_BUS, GIO_USE_VFS="local", GSETTINGS_BACKEND="memory",
                        GIO_MODULE_DIR=no_modules, NO_AT_BRIDGE="1", XDG_DATA_DIRS="/usr/local/share:/usr/share",
                        XDG_CONFIG_DIRS="/etc/xdg")
        self.bus_services = os.path.join(self.work, "dbus-services")
        self.shots = 0
        self.step_name = "setup"
        self.screen = getattr(args, "screen", None) or "1280x1024"

    # ---- set-up ---------------------------------------------------------------------------

    def start_display(self, tray):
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

        self.wait_for("the window manager to take the display", managed)
        if tray:
            self.wait_for("IceWM's system tray", lambda: self.tray_owner(), seen=lambda: "no owner of _NET_SYSTEM_TRAY_S0")
        else:
            # IceWM would take the tray as it starts: watched for a while.
            self.holds("the desktop has no system tray", lambda: not self.tray_owner(), 2,
                       seen=lambda: "an owner of _NET_SYSTEM_TRAY_S0")
        self.map_keys()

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

    def start_session_bus(self, all_users=False):
        """A private session bus for the program and whatever the test puts beside it. Its
        configuration is the test's own: the only service folder is self.bus_services (empty
        unless the test writes service files there), so nothing the machine has installed
        can be started on it; a start may take as long as on a desktop's bus. all_users:
        open to other users too (a compositor run as another user)."""
        os.makedirs(self.bus_services, exist_ok=True)
        config = os.path.join(self.work, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                    f"<servicedir>{self.bus_services}</servicedir>"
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
        os.makedirs(self.bus_services, exist_ok=True)
        self.dead_notifier = os.path.join(self.work, "dead-notifier-started")
        script = os.path.join(self.work, "dead-notifier.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\necho $$ >> {self.dead_notifier}\nexec sleep 600\n")
        os.chmod(script, 0o755)
        with open(os.path.join(self.bus_services, "org.freedesktop.Notifications.service"), "w") as f:
            f.write(f"[D-BUS Service]\nName=org.freedesktop.Notifications\nExec={script}\n")

    def dead_notifier_starts(self):
        try:
            with open(self.dead_notifier) as f:
                return [int(line) for line in f if line.strip()]
        except (AttributeError, OSError):
            return []

    def start_dbus(self):
        """A private session bus with the desktop's tray watcher and notification service."""
        self.start_session_bus()
        self.dbus_record = os.path.join(self.work, "dbus-record.json")
        self.procs.append(subprocess.Popen([PY, SNI_DESKTOP, self.dbus_record], env=self.env,
                                           stderr=open(os.path.join(self.work, "sni_desktop.log"), "w")))
        self.wait_for("the tray watcher and notification service on the bus",
                      lambda: (self.dbus_seen() or {}).get("ready"), seen=lambda: f"the record {self.dbus_seen()!r}")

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
        # The portal's web pages, which note every request the program makes of the web.
        self.portal_dir = os.path.join(self.work, "portal")
        run([PY, PORTAL, "start", "--dir", self.portal_dir])
        self.portal_url = dict(l.rstrip("\n").split("=", 1) for l in open(os.path.join(self.portal_dir, "account"))
                               if "=" in l)["url"]
        log(f"servers: POP3 127.0.0.1:{self.pop3_port}, SMTP 127.0.0.1:{self.smtp_port}, "
            f"{len(self.seeded)} messages seeded, portal pages {self.portal_url}")

    def portal_requests(self):
        """What the program asked of the portal's web pages so far, in order."""
        try:
            with open(os.path.join(self.portal_dir, "requests.jsonl")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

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

    def launch(self):
        """Starts the program and waits until its main window is on screen."""
        self.app = self.start_program()
        self.wait_for("the program's main window", lambda: shown(self.window("Form1")), START_S)

    def start_program(self, name="program"):
        env = dict(self.env, ZARVO_E2E_POP3_PORT=str(self.pop3_port), ZARVO_E2E_SMTP_PORT=str(self.smtp_port),
                   ZARVO_E2E_CA_FILE=self.ca_file, ZARVO_E2E_PROBE=self.probe, ZARVO_E2E_WATCH_MS=str(WATCH_MS),
                   ZARVO_E2E_PORTAL=self.portal_url)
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
        subprocess.run([PY, PORTAL, "stop", "--dir", self.portal_dir], capture_output=True) if hasattr(self, "portal_dir") else None
        for pid in self.dead_notifier_starts():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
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
    #
    # What the windows show is read through the probe, and every read of the program's state is
    # a wait: under load (CI runs two tests on two busy cores) a key, a click or a tick takes the
    # program seconds to handle, and a step that read once would see the state before it.

    def state(self, timeout=PROBE_S):
        """The probe's snapshot of the windows, or None when the program has ended or does not
        answer within timeout seconds."""
        deadline = time.time() + timeout
        while True:
            try:
                with socket.socket(socket.AF_UNIX) as s:
                    s.settimeout(max(0.5, deadline - time.time()))
                    s.connect(self.probe)
                    data = b""
                    while not data.endswith(b"\n"):
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                return json.loads(data)
            except (OSError, ValueError):
                if time.time() >= deadline or self.app is None or self.app.poll() is not None:
                    return None
                time.sleep(0.1)

    def window(self, cls, st=None):
        st = st if st is not None else self.state()
        return (st or {}).get("windows", {}).get(cls)

    def widget(self, cls, name, st=None):
        w = self.window(cls, st)
        return (w or {}).get("widgets", {}).get(name)

    def text(self, cls, name, st=None):
        return (self.widget(cls, name, st) or {}).get("text")

    def where(self):
        """Where the program stands, for a failure's text: active window, focus, windows shown."""
        if self.app is not None and self.app.poll() is not None:
            return f"the program has ended (exit code {self.app.returncode})"
        st = self.state(timeout=5)
        if st is None:
            return "the program does not answer the probe"
        shown = sorted(c for c, w in st.get("windows", {}).items() if w.get("visible"))
        boxes = [b.get("text") for b in st.get("errorBoxes", [])]
        return (f"active window {st.get('activeWindow')!r}, focus on {st.get('focus')!r}, windows shown {shown}"
                + (f", error boxes {boxes}" if boxes else ""))

    def wait_for(self, what, predicate, timeout=WAIT_S, seen=None, may_end=False, meanwhile=None):
        """Waits until predicate() gives a true value, and returns that value.

        what       the state awaited, as the failure names it: "the compose window".
        timeout    the bound in seconds; past it the step fails, saying what it waited for and
                   what it saw last: seen() when given, else where the program stands.
        may_end    the program may end meanwhile; else its end fails the wait at once.
        meanwhile  called between looks (the soak closes error boxes there).
        A predicate that raises KeyError, TypeError or IndexError (a window, widget or row not
        there yet, or a probe that did not answer) has not come true yet.
        """
        deadline = time.time() + timeout
        error = None
        while True:
            if not may_end and self.app is not None and self.app.poll() is not None:
                raise Failed(f"the program ended (exit code {self.app.returncode}) while waiting for {what}")
            try:
                result, error = predicate(), None
            except (KeyError, TypeError, IndexError) as e:
                result, error = None, e
            if result:
                return result
            if time.time() >= deadline:
                break
            if meanwhile:
                meanwhile()
            time.sleep(POLL_S)
        found = seen() if seen else "seen " + (f"{error!r}; " if error else "") + self.where()
        raise Failed(f"waited {timeout:g} s for {what}: {found}")

    # The older name; the roads call wait_for.
    wait = wait_for

    def expect_soon(self, what, get, wanted, timeout=WAIT_S, may_end=False):
        """Waits until get() == wanted, get reading the program's state (a field's text, a row);
        the failure says "what: expected <wanted>, found <what get() gave last>"."""
        last = []

        def matches():
            last[:] = [get()]
            return last[0] == wanted

        def seen():
            return f"expected {wanted!r}, found {last[0]!r}" if last else f"expected {wanted!r}; seen {self.where()}"
        self.wait_for(what, matches, timeout, seen=seen, may_end=may_end)

    def holds(self, what, predicate, until, timeout=WAIT_S, seen=None):
        """Checks that predicate() stays true until until() is, or for until seconds when it is a
        number: a state that must last, such as one error box while more ticks fail. Fails at the
        first look where it is not so, or when until does not come within timeout seconds. A
        look that raises KeyError, TypeError or IndexError (no answer) is not counted."""
        if not callable(until):
            end = time.time() + until
            until, timeout = (lambda: time.time() >= end), until + timeout
        deadline = time.time() + timeout
        while True:
            try:
                kept, done = predicate(), until()
            except (KeyError, TypeError, IndexError):
                kept, done = True, False  # not seen this time (the probe did not answer): look again
            if not kept:
                raise Failed(f"{what}: no longer so; seen {seen() if seen else self.where()}")
            if done:
                return
            if time.time() >= deadline:
                raise Failed(f"{what}: the end of the check did not come within {timeout:g} s")
            time.sleep(POLL_S)

    def expect(self, what, actual, wanted):
        """For what no longer changes: files the program left, a process's exit code."""
        if actual != wanted:
            raise Failed(f"{what}: expected {wanted!r}, found {actual!r}")

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.out, f"{self.shots:02d}-{name}.png")
        r = subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, text=True)
        if r.returncode != 0:
            log(f"  (screenshot {name} failed: {r.stderr.strip()})")

    # ---- doing ------------------------------------------------------------------------------
    #
    # Keys and clicks go out as a user's would and return at once; the step then waits for what
    # they bring (a focus, a text, a window).

    def xdo(self, *args):
        return run(["xdotool", *args], env=self.env)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", "--delay", "80", *keys)

    def type(self, text):
        """Types text where the keyboard focus is, a line break as the Return key."""
        for i, line in enumerate(text.split("\n")):
            if i:
                self.key("Return")
            if line:
                self.xdo("type", "--clearmodifiers", "--delay", "40", line)

    def type_into(self, cls, name, text):
        """Types text into the field name of window cls, which must hold the keyboard focus, and
        waits until the field holds the text (it was empty)."""
        self.focus_is(cls, name)
        self.type(text)
        self.expect_soon(f"the text typed into {name}", lambda: self.text(cls, name), text)

    def click(self, rect, button=1):
        x, y, w, h = rect
        self.xdo("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        self.xdo("click", str(button))

    def click_widget(self, cls, name):
        w = self.wait_for(f"{name} of {cls} to be shown",
                          lambda: (lambda x: x if x and x["visible"] else None)(self.widget(cls, name)))
        self.click(w["rect"])

    def activate(self, cls):
        """Brings the program's window of class cls to the front with the keyboard focus, as the
        window manager does on a click, and waits until the program knows it; returns its X
        window id."""
        w = self.wait_for(f"the {cls} window to be shown",
                          lambda: (lambda w: w if w and w["visible"] and w["xid"] != "0" else None)(self.window(cls)))
        # The window manager may pass over a request that comes while it is busy: ask again.
        for attempt in range(3):
            subprocess.run(["xdotool", "windowactivate", w["xid"]], env=self.env, capture_output=True, timeout=30)
            try:
                self.wait_for(f'"{w["title"]}" to become the active window',
                              lambda: (self.window(cls) or {}).get("active"), WAIT_S / 3)
                return w["xid"]
            except Failed:
                if attempt == 2:
                    raise

    def do(self, **command):
        """One act through the probe's action socket, for what the test does not mean to check
        as a user's keys and clicks."""
        with socket.socket(socket.AF_UNIX) as sock:
            sock.settimeout(5)
            sock.connect(self.probe + ".do")
            sock.sendall(json.dumps(command).encode() + b"\n")
            answer = sock.makefile().readline().strip()
        if answer != "ok":
            raise Failed(f"the probe refused {command}: {answer}")

    def activate_box(self, xid):
        """Brings the error box with X window id xid to the front and waits until it has the
        keyboard, so that a key reaches it and not the window beneath."""
        self.xdo("windowactivate", str(xid))
        self.wait_for("the error box to become the active window",
                      lambda: next((b for b in self.state()["errorBoxes"] if b["xid"] == str(xid)), {}).get("active"))

    def focus_is(self, cls, name, timeout=WAIT_S):
        """Waits until the keyboard focus is on name in the active window cls."""
        self.expect_soon("the keyboard focus", lambda: (lambda st: (st["activeWindow"], st["focus"]))(self.state()),
                         (cls, name), timeout)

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
        st = self.state(timeout=5)
        with open(os.path.join(self.out, "state-at-failure.json"), "w") as f:
            json.dump(st, f, ensure_ascii=False, indent=1)
        if getattr(self, "dbus_record", None) and os.path.exists(self.dbus_record):
            shutil.copy(self.dbus_record, self.out)
        for name in ("xvfb.log", "icewm.log", "dbus.log", "sni_desktop.log"):
            src = os.path.join(self.work, name)
            if os.path.exists(src):
                shutil.copy(src, self.out)
        for d, name in ((getattr(self, "smtp_dir", None), "log"), (getattr(self, "dovecot_dir", None), "log/dovecot.log"),
                        (getattr(self, "portal_dir", None), "requests.jsonl")):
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
        # Only a mouse click opens a message; the one with two files.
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

    with s.step("a second start brings the running program forward and ends"):
        second = s.start_program("second-start")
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


def placement(s):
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

    with s.step("Alt+F4 ends the program"):
        s.activate("Form1")
        s.key("alt+F4")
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
            s.start_dbus()
        else:
            if args.scenario == "road":
                s.leave_dead_notifier()
            s.start_session_bus()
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
        elif args.scenario == "placement":
            placement(s)
    return run_session(s, steps)


if __name__ == "__main__":
    sys.exit(main())
