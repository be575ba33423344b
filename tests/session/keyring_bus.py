#!/usr/bin/python3
"""Runs a command on a private session bus of its own (its own config: no services of the
machine's are started on it), with a home and runtime folder of its own, and one of:

    keyring   a headless GNOME Keyring, unlocked
    locked    the same keyring, locked (nobody there to ask for its password)
    silent    a service that owns the Secret Service's name and never answers
    none      nothing

    keyring_bus.py SCENARIO -- COMMAND ...
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import stop, stop_all  # noqa: E402

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Owns org.freedesktop.secrets and drops every call it gets, so that none is ever answered.
SILENT = """
import sys
from gi.repository import Gio, GLib
bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", ("org.freedesktop.secrets", 4)), None, 0, -1, None)
bus.add_filter(lambda connection, message, incoming: None if incoming else message)
print("ready", flush=True)
GLib.MainLoop().run()
"""


def has_owner(env, name):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                          "org.freedesktop.DBus.NameHasOwner", f"string:{name}"], env=env, capture_output=True, text=True)
    return "boolean true" in out.stdout


def wait_for_owner(env, name):
    for _ in range(100):
        if has_owner(env, name):
            return
        time.sleep(0.1)
    raise RuntimeError(f"nobody took {name} on the private bus")


def main():
    scenario = sys.argv[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    work = tempfile.mkdtemp(prefix="zarvo-keyring-")
    procs = []
    try:
        run = os.path.join(work, "run")
        home = os.path.join(work, "home")
        os.mkdir(run, 0o700)
        os.mkdir(home, 0o700)
        config = os.path.join(work, "bus.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(dir=run))
        bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        procs.append(bus)
        address = bus.stdout.readline().strip()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "XDG_", "DISPLAY", "WAYLAND", "GNOME_KEYRING"))}
        env.update(DBUS_SESSION_BUS_ADDRESS=address, HOME=home, XDG_RUNTIME_DIR=run,
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CONFIG_HOME=os.path.join(home, ".config"))

        def keyring(unlock):
            args = ["gnome-keyring-daemon", "--foreground", "--components=secrets"] + (["--unlock"] if unlock else [])
            proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(work, "keyring.log"), "a"))
            if unlock:
                proc.stdin.write(b"test-keyring-password")
            proc.stdin.close()
            wait_for_owner(env, "org.freedesktop.secrets")
            return proc

        if scenario == "keyring":
            procs.append(keyring(True))
        elif scenario == "locked":
            # Made with a password, then started again without it: its login keyring is locked.
            first = keyring(True)
            subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                            "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SetAlias", "default",
                            "/org/freedesktop/secrets/collection/login"], env=env, capture_output=True, check=True)
            stop(first)
            for _ in range(50):
                if not has_owner(env, "org.freedesktop.secrets"):
                    break
                time.sleep(0.1)
            procs.append(keyring(False))
        elif scenario == "silent":
            silent = subprocess.Popen(["/usr/bin/python3", "-c", SILENT, address], env=env, stdout=subprocess.PIPE, text=True)
            procs.append(silent)
            silent.stdout.readline()
        elif scenario != "none":
            raise SystemExit(f"unknown scenario {scenario}")
        return subprocess.run(command, env=env).returncode
    finally:
        stop_all(procs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
