"""The client of the probe that the test build of the program carries (E2eProbe.cpp): two local
sockets beside each other, one that answers every connection with a JSON snapshot of the windows
("probe") and one that takes one act per connection and answers it in a line ("probe.do")."""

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


def snapshot(path, timeout):
    """The windows as the program shows them now; raises OSError or ValueError when it does not
    answer within timeout seconds or its answer is not whole."""
    with socket.socket(socket.AF_UNIX) as sock:
        sock.settimeout(timeout)
        sock.connect(path)
        return json.loads(_read_line(sock))


def act(path, command, timeout=5):
    """One act (a dict: {"do": ..., ...}) through the probe's action socket beside path; its
    answer, "ok" when it was done."""
    with socket.socket(socket.AF_UNIX) as sock:
        sock.settimeout(timeout)
        sock.connect(path + ".do")
        sock.sendall(json.dumps(command).encode() + b"\n")
        return _read_line(sock).decode().strip()
