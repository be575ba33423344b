#!/usr/bin/python3
"""The floor of a repeat listing: sign in, then STAT, UIDL, LIST and QUIT in one write, nothing
parsed. Reads MB_HOST MB_POP3_PORT MB_USER MB_PASS (the shared harness's measure.sh sets them);
prints one JSON line with "seconds" (connect to the goodbye) and the bytes received."""
import json
import os
import socket
import time

start = time.monotonic()
s = socket.create_connection((os.environ["MB_HOST"], int(os.environ["MB_POP3_PORT"])), timeout=120)
s.sendall(b"USER %s\r\nPASS %s\r\n" % (os.environ["MB_USER"].encode(), os.environ["MB_PASS"].encode()))
buf = b""
while buf.count(b"\r\n") < 3:  # the greeting and both answers
    data = s.recv(65536)
    if not data:
        raise SystemExit("connection closed during the login")
    buf += data
if b"-ERR" in buf:
    raise SystemExit("login refused")
s.sendall(b"STAT\r\nUIDL\r\nLIST\r\nQUIT\r\n")
total = len(buf)
tail = b""
while True:
    data = s.recv(1 << 20)
    if not data:
        break
    total += len(data)
    tail = (tail + data)[-64:]
    if tail.endswith(b".\r\n+OK Logging out.\r\n") or tail.endswith(b"+OK Logging out.\r\n"):
        break
print(json.dumps({"client": "uidl-floor", "seconds": round(time.monotonic() - start, 3), "bytes": total}))
