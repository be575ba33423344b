"""The client of the probe that the test build of the program carries (E2eProbe.cpp): two local
sockets beside each other, one that answers every connection with a JSON snapshot of the windows
("probe") and one that takes one act per connection and answers it in a line ("probe.do"). A
program under Wine cannot reach the host's local sockets: its probe, "tcp:<port>", answers on
loopback TCP, and takes acts on the port after it."""

import json
import socket


def _read_line(sock):
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def _connect(address, timeout):
    tcp = address.startswith("tcp:")
    sock = socket.socket(socket.AF_INET if tcp else socket.AF_UNIX)
    sock.settimeout(timeout)
    try:
        sock.connect(("127.0.0.1", int(address[4:])) if tcp else address)
    except OSError:
        sock.close()
        raise
    return sock


def _actions(address):
    return f"tcp:{int(address[4:]) + 1}" if address.startswith("tcp:") else address + ".do"


def snapshot(path, timeout):
    """The windows as the program shows them now; raises OSError or ValueError when it does not
    answer within timeout seconds or its answer is not whole."""
    with _connect(path, timeout) as sock:
        return json.loads(_read_line(sock))


def act(path, command, timeout=5):
    """One act (a dict: {"do": ..., ...}) through the probe's action socket beside path; its
    answer, "ok" when it was done."""
    with _connect(_actions(path), timeout) as sock:
        sock.sendall(json.dumps(command).encode() + b"\n")
        return _read_line(sock).decode().strip()
