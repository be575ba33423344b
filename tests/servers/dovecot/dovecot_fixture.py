#!/usr/bin/python3
"""A private Dovecot POP3 server for the tests and the demo.

    dovecot_fixture.py start --dir DIR [--port N] [--tls-dir T] [--no-tls]   start (or restart) it; writes DIR/account
    dovecot_fixture.py stop  --dir DIR              stop it
    dovecot_fixture.py seed  --dir DIR [--user U] FILE...   put messages into the mailbox
    dovecot_fixture.py clear --dir DIR [--user U]   empty the mailbox

Runs as root without systemd: its own config, base_dir and instance name, a passwd-file
account, Maildirs owned by an unprivileged user (Dovecot refuses uid 0 for mail), USER/PASS
on a free loopback port that offers STLS, and a second port with TLS from the first byte
(pop3s). The certificates come from tls_certs.py, in the folder "tls" next to DIR unless
--tls-dir names another.
DIR/account holds what the tests read: host, port, tls_port, ca_file, user, password, domain,
maildir. Sockets, mail and the password file live in a short folder under /tmp named by
DIR/runtime-path.
"""

import argparse
import grp
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import fixture_daemon  # noqa: E402
import tls_certs  # noqa: E402
from portal_account import ACCOUNTS, DOMAIN, login_name  # noqa: E402

MAIL_USER = "nobody"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_account(d):
    values = {}
    try:
        with open(os.path.join(d, "account")) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                values[key] = value
    except FileNotFoundError:
        pass
    return values


def mail_owner():
    pw = pwd.getpwnam(MAIL_USER)
    return pw.pw_uid, pw.pw_gid


def runtime_dir(d):
    # Sockets, mail and the password file live in a short folder under /tmp: Unix socket paths
    # are limited to 108 bytes, and Dovecot's unprivileged users must be able to reach them
    # even when the build folder sits somewhere they cannot enter.
    marker = os.path.join(d, "runtime-path")
    if os.path.exists(marker):
        with open(marker) as f:
            path = f.read().strip()
        if os.path.isdir(path):
            return path
    path = tempfile.mkdtemp(prefix="zarvo-dovecot-")
    os.chmod(path, 0o755)
    with open(marker, "w") as f:
        f.write(path)
    return path


def home(d, user):
    return os.path.join(runtime_dir(d), "mail", login_name(user))


def maildir(d, user):
    return os.path.join(home(d, user), "Maildir")


def make_maildir(d, user):
    uid, gid = mail_owner()
    os.makedirs(os.path.join(runtime_dir(d), "mail"), mode=0o755, exist_ok=True)
    for sub in ("", "Maildir", "Maildir/cur", "Maildir/new", "Maildir/tmp"):
        path = os.path.join(home(d, user), sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        os.chown(path, uid, gid)


TLS_DIR = None  # --tls-dir
NO_TLS = False  # --no-tls: no STLS offered (the Wine road in plain text)


def tls_dir(d):
    return os.path.abspath(TLS_DIR) if TLS_DIR else os.path.join(os.path.dirname(d), "tls")


def write_config(d, port, tls_port):
    uid, gid = mail_owner()
    base = os.path.join(runtime_dir(d), "run")
    os.makedirs(base, mode=0o755, exist_ok=True)
    os.chmod(base, 0o755)
    users = os.path.join(runtime_dir(d), "users")
    for sub in ("state", "log"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    with open(users, "w") as f:
        for user, password in ACCOUNTS:
            f.write(f"{login_name(user)}:{{PLAIN}}{password}:{uid}:{gid}::{home(d, user)}::\n")
    # Read by Dovecot's auth process, which runs as its own user.
    os.chown(users, 0, grp.getgrnam("dovecot").gr_gid)
    os.chmod(users, 0o640)
    conf = f"""# Written by dovecot_fixture.py: a private POP3 server for tests.
base_dir = {base}
state_dir = {d}/state
instance_name = zarvo-test-{port}
log_path = {d}/log/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = {"no" if NO_TLS else "yes"}
ssl_cert = <{tls_dir(d)}/server.pem
ssl_key = <{tls_dir(d)}/server.key
disable_plaintext_auth = no
auth_mechanisms = plain
auth_username_chars = abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890.-_@+
auth_failure_delay = 0
first_valid_uid = {uid}
last_valid_uid = {uid}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {users}
}}
userdb {{
  driver = passwd-file
  args = {users}
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}
  inet_listener pop3s {{
    address = 127.0.0.1
    port = {tls_port}
    ssl = {"no" if NO_TLS else "yes"}
  }}
}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
service stats {{
  unix_listener stats-reader {{
    mode = 0600
  }}
  unix_listener stats-writer {{
    mode = 0666
  }}
}}
"""
    path = os.path.join(d, "dovecot.conf")
    with open(path, "w") as f:
        f.write(conf)
    return path


def master_pid(d):
    try:
        with open(os.path.join(runtime_dir(d), "run", "master.pid")) as f:
            pid = int(f.read().strip())
        os.kill(pid, 0)
        return pid
    except (FileNotFoundError, ValueError, ProcessLookupError):
        return None


def greets(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            return s.recv(100).startswith(b"+OK")
    except OSError:
        return False


def stop(d):
    pid = master_pid(d)
    if pid is None:
        return
    os.kill(pid, signal.SIGTERM)
    deadline = time.time() + 15
    while time.time() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.1)
    os.kill(pid, signal.SIGKILL)


def start(d, port):
    os.makedirs(d, exist_ok=True)
    stop(d)
    if not port:
        port = int(read_account(d).get("port", 0)) or free_port()
    tls_port = int(read_account(d).get("tls_port", 0)) or free_port()
    tls_certs.ensure(tls_dir(d))
    for user, _ in ACCOUNTS:
        make_maildir(d, user)
    conf = write_config(d, port, tls_port)
    # The daemon's children inherit its output: a file, not a pipe we would wait on forever.
    out_path = os.path.join(d, "log", "start.out")
    with open(out_path, "w") as out:
        result = subprocess.run(["/usr/sbin/dovecot", "-c", conf], stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        with open(out_path) as f:
            sys.exit(f"dovecot did not start: {f.read().strip()}")
    # The fixtures' bound for a loaded machine (CI beside a build, a run under strace).
    deadline = time.time() + fixture_daemon.START_S
    while not greets(port):
        if time.time() > deadline:
            stop(d)
            sys.exit(f"dovecot does not answer on 127.0.0.1:{port}; see {d}/log/dovecot.log")
        time.sleep(0.1)
    user, password = ACCOUNTS[0]
    with open(os.path.join(d, "account"), "w") as f:
        f.write(f"host=127.0.0.1\nport={port}\ntls_port={tls_port}\nca_file={tls_dir(d)}/ca.pem\n"
                f"user={user}\npassword={password}\n"
                f"domain={DOMAIN}\nlogin={login_name(user)}\nmaildir={maildir(d, user)}\n"
                f"user2={ACCOUNTS[1][0]}\npassword2={ACCOUNTS[1][1]}\nmaildir2={maildir(d, ACCOUNTS[1][0])}\n")
    print(f"dovecot POP3 on 127.0.0.1:{port} (STLS) and :{tls_port} (TLS), account {login_name(user)}")


def clear(d, user):
    box = maildir(d, user)
    for sub in ("new", "cur", "tmp"):
        folder = os.path.join(box, sub)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))


def seed(d, user, files):
    uid, gid = mail_owner()
    box = maildir(d, user)
    # Names that sort in the order given: Dovecot numbers new mail in name order.
    for i, src in enumerate(files):
        name = f"{int(time.time())}.M{time.time_ns()}_{i:06d}.zarvo-test"
        tmp = os.path.join(box, "tmp", name)
        shutil.copyfile(src, tmp)
        os.chown(tmp, uid, gid)
        os.chmod(tmp, 0o600)
        os.rename(tmp, os.path.join(box, "new", name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["start", "stop", "seed", "clear"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default=ACCOUNTS[0][0])
    parser.add_argument("--tls-dir")
    parser.add_argument("--no-tls", action="store_true", help="plain POP3 only, no STLS offered")
    parser.add_argument("files", nargs="*")
    args = parser.parse_intermixed_args()
    d = os.path.abspath(args.dir)
    global TLS_DIR, NO_TLS
    TLS_DIR = args.tls_dir
    NO_TLS = args.no_tls
    if args.command == "start":
        start(d, args.port)
    elif args.command == "stop":
        stop(d)
    elif args.command == "clear":
        clear(d, args.user)
    else:
        seed(d, args.user, args.files)


if __name__ == "__main__":
    main()
