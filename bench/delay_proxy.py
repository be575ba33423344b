#!/usr/bin/python3
"""A TCP proxy on loopback that adds a round-trip delay, for the benchmarks.

    delay_proxy.py --rtt-ms 50 --map LISTEN_PORT=TARGET_PORT [--map ...] [--no-upgrade]

The kernel here has no netem, so the delay is made in user space: every chunk read from one
side is held for half the round trip before it is written to the other side, in each
direction. Reading goes on while chunks wait, so a bulk transfer keeps its throughput and
only its latency grows (up to a bounded amount of bytes in flight per direction). The
TCP handshake, which the kernel completes at once on loopback, is modelled by opening the
upstream connection one round trip after the client's connect.

--no-upgrade blanks STLS and STARTTLS out of what the servers say, so a client sees servers
without TLS and stays in clear: the plain figures next to the encrypted ones.

Prints "ready PORT=PORT ..." (0 in LISTEN_PORT picks a free port) once it listens; stops on
SIGTERM or SIGINT.
"""

import argparse
import asyncio
import signal
import sys

CHUNK = 256 * 1024
# Chunks waiting per direction: enough for the bandwidth-delay product of a fast local server.
QUEUE_CHUNKS = 64


async def pump(reader, writer, half, peer_done, rewrite=None):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(QUEUE_CHUNKS)

    async def forward():
        try:
            while True:
                release, data = await queue.get()
                wait = release - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass

    sender = asyncio.create_task(forward())
    try:
        while True:
            data = await reader.read(CHUNK)
            if data and rewrite:
                data = rewrite(data)
            await queue.put((loop.time() + half, data or None))
            if not data:
                break
    except (ConnectionError, OSError):
        sender.cancel()
    try:
        await sender
    except asyncio.CancelledError:
        pass
    peer_done.set()


def no_upgrade(data):
    # Same length, so nothing else shifts; CAPA and EHLO replies arrive whole on loopback.
    return data.replace(b"STARTTLS", b"XXXXXXXX").replace(b"STLS", b"XXXX")


async def handle(client_reader, client_writer, target_port, rtt, rewrite):
    half = rtt / 2
    try:
        if rtt > 0:
            await asyncio.sleep(rtt)  # SYN and SYN-ACK
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    up_done, down_done = asyncio.Event(), asyncio.Event()
    up = asyncio.create_task(pump(client_reader, server_writer, half, up_done))
    down = asyncio.create_task(pump(server_reader, client_writer, half, down_done, rewrite))
    # One side gone for good (both directions ended, or either broke): close both.
    await asyncio.wait([up, down], return_when=asyncio.ALL_COMPLETED)
    for w in (client_writer, server_writer):
        try:
            w.close()
        except OSError:
            pass


async def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rtt-ms", type=float, required=True)
    p.add_argument("--map", action="append", required=True, help="LISTEN_PORT=TARGET_PORT")
    p.add_argument("--no-upgrade", action="store_true", help="hide STLS and STARTTLS from the client")
    args = p.parse_args()
    rewrite = no_upgrade if args.no_upgrade else None
    rtt = args.rtt_ms / 1000.0

    servers, ports = [], []
    for m in args.map:
        listen, _, target = m.partition("=")
        target_port = int(target)
        server = await asyncio.start_server(
            lambda r, w, t=target_port: handle(r, w, t, rtt, rewrite), host="127.0.0.1", port=int(listen or 0))
        servers.append(server)
        ports.append(f"{server.sockets[0].getsockname()[1]}={target_port}")
    print("ready " + " ".join(ports), flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    for s in servers:
        s.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
