#!/usr/bin/python3
"""The packaged program against a POP3 server that offers no STLS, where the package's build
put its mail host: it must refuse the server before the password is sent; and it allows no
core file of itself.

    check_tls.py --package-dir OUT --cache CMakeCache.txt --pop3-port P

The program runs from the unpacked package under its own Xvfb (no window manager: a key to
the focused window is all it takes), with a home whose "Yadda saxla" sign-in fills the fields;
Enter signs in. The server answers every command as an old server without TLS would and notes
what it hears."""

import argparse
import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import stop_all  # noqa: E402

USER = "ali"
PASSWORD = b"gizli-parol-7"


def scrambled(plain):
    # The settings file's form of a remembered password (store/PasswordScrambler).
    out, key = bytearray(), 0x5A4C
    for p in plain:
        out.append(p ^ (key >> 8))
        key = (((key + p) & 0xFFFF) * 52845 + 22719) & 0xFFFF
    return bytes(out)


class PlainPop3:
    """A POP3 server without STLS that notes every line it is sent."""

    def __init__(self, port):
        self.heard = []
        self.connections = 0
        self.closed = 0
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(4)
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            threading.Thread(target=self.talk, args=(conn,), daemon=True).start()

    def talk(self, conn):
        self.connections += 1
        with conn:
            conn.sendall(b"+OK plain POP3 ready\r\n")
            buf = b""
            while True:
                data = conn.recv(4096)
                if not data:
                    break
                buf += data
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    line = line.rstrip(b"\r")
                    self.heard.append(line)
                    verb = line.split(b" ", 1)[0].upper()
                    if verb == b"CAPA":
                        conn.sendall(b"+OK\r\nUSER\r\nUIDL\r\n.\r\n")
                    elif verb == b"STLS":
                        conn.sendall(b"-ERR no such command\r\n")
                    elif verb == b"STAT":
                        conn.sendall(b"+OK 0 0\r\n")
                    else:
                        conn.sendall(b"+OK\r\n")
        self.closed += 1


def start_xvfb(procs, env):
    """A display of our own: the first free number that Xvfb takes and answers on."""
    for number in range(400 + os.getpid() % 50, 600):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        # No reset when the last client leaves: the next would be refused meanwhile.
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if xvfb.poll() is not None:
                break
            if subprocess.run(["xprop", "-root", "-len", "0", "_NET_ACTIVE_WINDOW"], env=dict(env, DISPLAY=f":{number}"),
                              capture_output=True).returncode == 0:
                procs.append(xvfb)
                return f":{number}"
            time.sleep(0.1)
        # Taken at the same moment by another server: try the next number.
        xvfb.kill()
        xvfb.wait()
    raise RuntimeError("Xvfb did not start")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--package-dir", required=True)
    p.add_argument("--cache", required=True, help="the package build's CMakeCache.txt")
    p.add_argument("--pop3-port", type=int, required=True)
    args = p.parse_args()
    failures = []

    # The build's own settings: encryption required on both protocols, as no option asked otherwise.
    cache = open(args.cache, encoding="utf-8").read().splitlines()
    for var in ("ZARVO_POP3_TLS", "ZARVO_SMTP_TLS"):
        value = next((l.split("=", 1)[1] for l in cache if l.startswith(var + ":")), None)
        if value != "required":
            failures.append(f"the package was built with {var}={value}, not required")
        else:
            print(f"ok: {var}=required")

    debs = glob.glob(os.path.join(args.package_dir, "zarvo-live_*.deb"))
    if len(debs) != 1:
        print(f"FAIL: expected one zarvo-live_*.deb in {args.package_dir}, found {debs}")
        return 1
    work = tempfile.mkdtemp(prefix="zarvo-package-tls-")
    procs = []
    try:
        root = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-x", debs[0], root], check=True)
        home = os.path.join(work, "home")
        store = os.path.join(home, ".local", "share", "zarvo-live")
        os.makedirs(store, mode=0o700)
        with open(os.path.join(store, "Zarvo.ini"), "wb") as f:
            f.write(b"[Zarvo]\r\nUsername=" + USER.encode() + b"\r\nParol=" + scrambled(PASSWORD)
                    + b"\r\nYadda saxla=1\r\n")
        os.chmod(os.path.join(store, "Zarvo.ini"), 0o600)
        runtime = os.path.join(work, "run")
        os.mkdir(runtime, 0o700)

        server = PlainPop3(args.pop3_port)

        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND", "QT_", "DISPLAY"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(runtime, "no-bus"))
        env["DISPLAY"] = start_xvfb(procs, env)
        log = open(os.path.join(work, "program.log"), "w")
        app = subprocess.Popen([os.path.join(root, "usr", "bin", "zarvo-live")], env=env, stdout=log, stderr=subprocess.STDOUT)
        procs.append(app)

        deadline = time.time() + 30
        wid = None
        while time.time() < deadline and not wid:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ZARVO! Live$"], env=env,
                                   capture_output=True, text=True).stdout.split()
            wid = found[0] if found else None
            time.sleep(0.3)
        if wid:
            # The program holds the password: no core file of it is ever written.
            limits = open(f"/proc/{app.pid}/limits").read()
            core = next((l.split()[4:6] for l in limits.splitlines() if l.startswith("Max core file size")), None)
            if core != ["0", "0"]:
                failures.append(f"the packaged program allows core files: {core}")
            else:
                print("ok: the packaged program writes no core file")
        if not wid:
            failures.append("the packaged program's main window did not appear")
        else:
            # Enter presses the sign-in button; pressed again until the server hears from it.
            while time.time() < deadline and server.connections == 0:
                subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, capture_output=True)
                subprocess.run(["xdotool", "key", "--window", wid, "Return"], env=env, capture_output=True)
                time.sleep(1)
            while time.time() < deadline and server.closed < server.connections:
                time.sleep(0.2)
            time.sleep(1)
            heard = list(server.heard)
            print("the server heard:", [l.decode(errors="replace") for l in heard])
            if server.connections == 0:
                failures.append("the program never connected to the server")
            elif server.closed < server.connections:
                failures.append("the program kept the connection to a server without STLS open")
            verbs = [l.split(b" ", 1)[0].upper() for l in heard]
            if b"STLS" not in verbs:
                failures.append("the program did not ask for STLS")
            if b"USER" in verbs or b"PASS" in verbs or any(PASSWORD in l for l in heard):
                failures.append("the program sent the login to a server without STLS")
            if not failures:
                print("ok: the packaged program refused a server without STLS before the password")
        if app.poll() is not None:
            failures.append(f"the program ended early ({app.returncode})")
        if failures:
            log.flush()
            print("the program's output:\n" + open(os.path.join(work, "program.log")).read(), flush=True)
    finally:
        stop_all(procs)
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("PASS" if not failures else f"{len(failures)} check(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
