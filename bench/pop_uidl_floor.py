#!/usr/bin/python3
"""The floor of a repeat listing with one new message, nothing parsed: sign in; STAT and UIDL in
one write; as soon as STAT's answer is in, "TOP n 0" and "LIST n" of the last message (the new
one), so that their answers follow UIDL's with no round trip of their own; QUIT unanswered.
The login goes with the connection's opening (USER and PASS before the greeting), or with
--capa-first after the answer to "CAPA", as a client must that sends no password in clear before
it knows this connection offers no STLS. Reads MB_HOST MB_POP3_PORT MB_USER MB_PASS (the shared
harness's measure.sh sets them); prints one JSON line with "seconds" (connect to the last answer)
and the bytes received."""
import json
import os
import re
import socket
import sys
import time

capa_first = "--capa-first" in sys.argv[1:]
start = time.monotonic()
s = socket.create_connection((os.environ["MB_HOST"], int(os.environ["MB_POP3_PORT"])), timeout=120)
login = b"USER %s\r\nPASS %s\r\n" % (os.environ["MB_USER"].encode(), os.environ["MB_PASS"].encode())
buf = b""
total = 0


def until(done):
    global buf, total
    while not done(buf):
        data = s.recv(1 << 20)
        if not data:
            raise SystemExit("connection closed")
        total += len(data)
        buf += data


if capa_first:
    s.sendall(b"CAPA\r\n")
    until(lambda b: b"\r\n.\r\n" in b)  # the greeting and the list
    buf = b""
    s.sendall(login)
    until(lambda b: b.count(b"\r\n") >= 2)
else:
    s.sendall(login)
    until(lambda b: b.count(b"\r\n") >= 3)  # the greeting and both answers
if b"-ERR" in buf:
    raise SystemExit("login refused")
buf = b""
s.sendall(b"STAT\r\nUIDL\r\n")
until(lambda b: b"\r\n" in b)
n = int(buf.split(b"\r\n", 1)[0].split()[1])
s.sendall(b"TOP %d 0\r\nLIST %d\r\nQUIT\r\n" % (n, n))
# UIDL's block, TOP's block, then LIST's line "+OK n size" ends it (QUIT's answer is not waited
# for); only the tail is looked at, so the time is the line's, not this script's.
end = re.compile(rb"\r\n\.\r\n\+OK %d \d+\r\n" % n)
tail = buf
while not end.search(tail):
    data = s.recv(1 << 20)
    if not data:
        raise SystemExit("connection closed")
    total += len(data)
    tail = tail[-256:] + data
print(json.dumps({"client": "uidl-floor" + ("-capa-first" if capa_first else ""), "seconds": round(time.monotonic() - start, 3),
                  "bytes": total}))
