#!/usr/bin/python3
"""The Windows program's road under Wine, on a real X server.

    wine_road.py --program ZARVO-e2e.exe --build B --assets A --mailbox M --artifacts OUT

The Windows test build of the program (ZARVO-e2e.exe of the windows build B, whose libraries and
Wine wrapper it runs with) started under Wine, in a Wine prefix of the run's own (quiet, nothing
written into the host's menus), on Xvfb with IceWM and its system tray, against the same private
Dovecot, aiosmtpd and portal pages on loopback as the Linux road (fixtures.py). Wine shows each
Windows window as an X window of its own, which IceWM manages and xdotool drives as on Linux; the
program's probe answers on loopback TCP, since a program under Wine cannot reach the host's Unix
sockets, and names the X window Wine made for each window.

The road: start, sign in (the count shows and the tray's balloon says it), F2 lists the seeded
messages, one opens, F5 writes a mail to the demo account and "Göndər" sends it (the SMTP server
keeps it), Exit (Ctrl+Q) ends the program with exit code 0 and "userlist.zv" written. Screenshots of
every step go to OUT.
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import time

from e2e import CONTACTS, Session, cannot_run, open_report, run_session, send_composed, shown, sign_in, subjects_of
from harness import ADDRESS, NET_S, START_S, WAIT_S, WATCH_MS, Failed, free_port, log

WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "windows", "wine-run.sh")


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def two_free_ports():
    """A free loopback port whose next one is free too: the probe's and its acts'."""
    for _ in range(100):
        port = free_port()
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port + 1))
            except OSError:
                continue
        return port
    raise Failed("no two free loopback ports side by side")


class WineSession(Session):
    def __init__(self, args):
        super().__init__(args)
        self.probe = f"tcp:{two_free_ports()}"
        self.env.update(WINEPREFIX=os.path.join(self.work, "wine"), ZARVO_WINE_PREFIX=os.path.join(self.work, "wine"),
                        ZARVO_WINDOWS_BUILD=os.path.abspath(args.build),
                        # Quiet unless the caller asks for Wine's channels (WINEDEBUG=+secur32).
                        WINEDEBUG=self.env.get("WINEDEBUG", "-all"),
                        WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d")

    def make_prefix(self):
        # A fresh prefix takes some seconds; made before the program's clock starts.
        r = subprocess.run(["wineboot", "-i"], env=self.env, capture_output=True, text=True, timeout=START_S)
        if r.returncode != 0:
            raise Failed(f"wineboot failed ({r.returncode}): {r.stderr[-500:]}")
        # Wine's windows take the keyboard as other X clients do, from the window manager. By
        # default Wine asks for X's focus itself when the window manager offers it (WM_TAKE_FOCUS),
        # and under IceWM that focus often never came: Windows' active window was the program's
        # while X's keyboard focus stayed on IceWM's own window, and the keys typed went there.
        r = subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "UseTakeFocus", "/t",
                            "REG_SZ", "/d", "N", "/f"], env=self.env, capture_output=True, text=True, timeout=START_S)
        if r.returncode != 0:
            raise Failed(f"setting Wine's focus model failed ({r.returncode}): {r.stderr[-500:]}")
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=START_S)

    def install(self):
        super().install()
        os.remove(os.path.join(self.app_dir, "ZARVO"))
        shutil.copy2(self.args.program, os.path.join(self.app_dir, "ZARVO.exe"))

    def start_program(self, name="program"):
        env = dict(self.env, ZARVO_E2E_POP3_PORT=str(self.pop3_port), ZARVO_E2E_SMTP_PORT=str(self.smtp_port),
                   ZARVO_E2E_CA_FILE=winpath(self.ca_file), ZARVO_E2E_PROBE=self.probe,
                   ZARVO_E2E_WATCH_MS=str(WATCH_MS), ZARVO_E2E_PORTAL=self.portal_url,
                   ZARVO_E2E_TLS="required" if self.args.tls else "starttls")
        out = open(os.path.join(self.out, f"{name}.log"), "w")
        return subprocess.Popen(["bash", WINE_RUN, "ZARVO.exe"], cwd=self.app_dir, env=env,
                                stdout=out, stderr=subprocess.STDOUT)

    def x_focus(self):
        r = subprocess.run(["xdotool", "getwindowfocus", "-f"], env=self.env, capture_output=True, text=True)
        return r.stdout.strip()

    def activate(self, cls):
        """As on X, and then until X's keyboard focus is on the window: under Wine the probe's
        active window is Windows' own record, which says nothing of where xdotool's keys go."""
        xid = super().activate(cls)
        for attempt in range(3):
            try:
                self.wait_for(f"X's keyboard focus on the {cls} window ({xid})", lambda: self.x_focus() == xid,
                              WAIT_S / 3, seen=lambda: f"it is on X window {self.x_focus()}")
                return xid
            except Failed:
                if attempt == 2:
                    raise
                subprocess.run(["xdotool", "windowactivate", xid], env=self.env, capture_output=True, timeout=30)

    def explorer_windows(self):
        """The X windows on screen of Wine's explorer, which keeps the tray for the Windows
        programs (the icons, docked in IceWM's tray, and their balloons): x, y, w, h each."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^explorer\\.exe$"], env=self.env,
                           capture_output=True, text=True)
        found = []
        for wid in r.stdout.split():
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=self.env,
                                      capture_output=True, text=True).stdout
            g = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            try:
                found.append(tuple(int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))
            except (KeyError, ValueError):
                continue
        return found

    def balloon_over_icon(self):
        """The balloon Wine draws for the tray icon: a window of its explorer above the docked
        icon, pointing at it; None while there is none."""
        windows = self.explorer_windows()
        icons = [w for w in windows if w[2] <= 32 and w[3] <= 32]
        for x, y, w, h in windows:
            if w < 60 or h < 30 or w >= int(self.screen.split("x")[0]):
                continue
            for ix, iy, iw, ih in icons:
                if x <= ix + iw // 2 <= x + w and y + h <= iy + ih // 2 + 4:
                    return (x, y, w, h)
        return None

    def cleanup(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        super().cleanup()


def road(s):
    expected = subjects_of(s.seeded)
    n = len(expected)

    with s.step("start"):
        started = time.time()
        s.launch()
        s.activate("Form1")
        s.expect_soon("the test build's short mail check", lambda: s.window("Form1")["watchIntervalMs"], WATCH_MS)
        s.shot("signed-out")

    with s.step("sign in"):
        sign_in(s)
        s.expect_soon("address after login", lambda: s.text("Form1", "pname"), ADDRESS)
        s.expect_soon("contacts listed", lambda: [r["cells"][0] for r in s.widget("Form1", "users")["rows"]],
                      [c[0] for c in CONTACTS])

    with s.step("the count and the balloon"):
        s.expect_soon("the count label", lambda: s.text("Form1", "Label2"), str(n), NET_S)
        s.expect_soon("balloon title", lambda: s.window("Form1")["tray"]["balloonTitle"], "Yeni Mail")
        s.expect_soon("balloon text", lambda: s.window("Form1")["tray"]["balloonText"], f"Sizin {n} yeni mailiniz var!")
        # Wine's explorer draws the balloon two seconds after it is asked for.
        s.wait_for("the balloon over the tray icon", s.balloon_over_icon,
                   seen=lambda: f"the windows of Wine's tray {s.explorer_windows()}")
        s.shot("signed-in-balloon")

    with s.step("F2 lists the seeded messages"):
        s.activate("Form1")
        s.key("F2")
        s.wait_for("the reader", lambda: shown(s.window("Form8")), NET_S)
        s.expect_soon("subjects listed in server order",
                      lambda: [r["cells"][1] for r in s.widget("Form8", "mesajbox")["rows"]], expected, NET_S)
        s.shot("reader-list")

    with s.step("a message opens"):
        open_report(s, expected)

    subject = "Salam özümə, ZARVO-dan"
    body = ["Bu məktub ZARVO! Live-dan göndərildi.", "Sağ olun!"]
    with s.step('F5, a mail to the demo account, "Göndər"'):
        s.key("F5")
        s.activate("Form6")
        s.click_widget("Form6", "Edit1")
        s.type_into("Form6", "Edit1", ADDRESS)
        # The Azerbaijani letters through the probe: Wine reads the keyboard's layout once, at its
        # start, and the letters' keys are the test's own.
        s.do(do="type", window="Form6", name="Edit3", text=subject)
        s.do(do="type", window="Form6", name="Memo1", text="\n".join(body))
        s.expect_soon("the subject", lambda: s.text("Form6", "Edit3"), subject)
        s.expect_soon('"Göndər" enabled', lambda: s.widget("Form6", "TntButton1")["enabled"], True)
        send_composed(s, subject, body)

    with s.step('Exit (Ctrl+Q) ends the program and "userlist.zv" is on disk'):
        # On Windows Alt+F4 is the system's close request of the active window (the reader's asks
        # whether to delete the read mail), so the program's other key of Exit.
        s.activate("Form1")
        s.key("ctrl+q")
        userlist = os.path.join(s.app_dir, "userlist.zv")
        s.wait_for('the exit to write "userlist.zv"',
                   lambda: os.path.isfile(userlist) and os.path.getmtime(userlist) >= started, may_end=True)
        with open(userlist, "rb") as f:
            s.expect("contact list on disk", f.read().decode().split("\r\n"), [c[0] for c in CONTACTS] + [""])
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True,
                   seen=lambda: "it still runs" + ("" if s.state(timeout=2) is None else ", its windows answer the probe"))
        s.expect("exit code", s.app.returncode, 0)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--program", required=True)
    p.add_argument("--build", required=True, help="the windows build folder (its app folder, its libraries)")
    p.add_argument("--assets", required=True)
    p.add_argument("--mailbox", required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--tls", action="store_true",
                   help="servers that offer STLS/STARTTLS, required by the program; else plain text (Wine's TLS "
                        "handshake with the test servers fails)")
    args = p.parse_args()

    refused = cannot_run(("Xvfb", "icewm", "xdotool", "xprop", "import", "wine", "wineboot", "wineserver"))
    if refused is not None:
        return refused
    s = WineSession(args)

    def steps():
        s.start_display(True)
        s.start_servers(args.mailbox, tls=args.tls)
        s.install()
        s.make_prefix()
        road(s)
        log(f"screenshots in {s.out}")
    return run_session(s, steps)


if __name__ == "__main__":
    sys.exit(main())
