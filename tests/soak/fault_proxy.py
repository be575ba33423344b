"""A TCP proxy in front of one mail server that injects faults on command.

Runs its own asyncio loop in a thread. The soak arms one fault at a time:

  refuse   the listening socket closes (connections refused), and opens again later
  drop     the next connection is cut in the middle of a server reply
  stall    the next connection goes silent after the greeting, past the reply time-out
  slow     the next connection gets the server's bytes in a trickle
  wrong    the next connection is greeted in the other protocol
  swallow  every open connection stops passing bytes either way and never closes, as a
           connection does across a laptop's sleep
  tls      the plain conversation passes until the server agrees to "STLS" or "STARTTLS";
           then the handshake's bytes are swallowed, so it never finishes. A hook for when the
           clients speak TLS: the soak arms it only with --tls.
"""

import asyncio
import threading

WRONG_GREETING = {"pop3": b"220 mail.zarvo.example ESMTP ready\r\n", "smtp": b"+OK POP3 ready.\r\n"}


class Conn(dict):
    """One proxied connection's state, kept in a set by identity."""
    __hash__ = object.__hash__
    __eq__ = object.__eq__


class FaultProxy:
    def __init__(self, name, upstream_port, stall_seconds, host="127.0.0.1"):
        self.name = name
        self.host = host
        self.upstream_port = upstream_port
        self.stall_seconds = stall_seconds
        self.port = None
        self.loop = asyncio.new_event_loop()
        self.server = None
        self.armed = None  # fault for the next connection
        self.conns = set()
        self.injected = {}
        self.connections = 0
        self.thread = threading.Thread(target=self._run, daemon=True)

    # ---- control, from the soak's thread -------------------------------------------------

    def start(self, port):
        self.port = port
        self.thread.start()
        self.call(self._listen())

    def call(self, coro, timeout=10):
        return asyncio.run_coroutine_threadsafe(coro, self.loop).result(timeout)

    def arm(self, kind):
        """Arms a fault for the next connection; it counts once a connection meets it."""
        self.loop.call_soon_threadsafe(setattr, self, "armed", kind)

    def refuse(self, seconds):
        self.call(self._refuse(seconds))

    def swallow(self):
        return self.call(self._swallow())

    def close(self):
        try:
            self.call(self._close())
        except Exception:
            pass
        self.loop.call_soon_threadsafe(self.loop.stop)

    # ---- the loop ------------------------------------------------------------------------

    def _run(self):
        asyncio.set_event_loop(self.loop)
        self.loop.run_forever()

    def _count(self, kind):
        self.injected[kind] = self.injected.get(kind, 0) + 1

    async def _listen(self):
        self.server = await asyncio.start_server(self._serve, self.host, self.port, reuse_address=True)

    async def _refuse(self, seconds):
        if self.server is None:
            return
        self.server.close()
        await self.server.wait_closed()
        self.server = None
        self._count("refuse")

        async def reopen():
            await asyncio.sleep(seconds)
            await self._listen()

        self.loop.create_task(reopen())

    async def _swallow(self):
        live = [c for c in self.conns if not c["swallow"]]
        for c in live:
            c["swallow"] = True
        if live:
            self._count("swallow")
        return len(live)

    async def _close(self):
        if self.server is not None:
            self.server.close()
        for c in list(self.conns):
            for w in (c["cw"], c["uw"]):
                if w is not None:
                    w.close()
        # Connections still held (a stall, a swallowed one) end here, not with the loop.
        tasks = [t for t in asyncio.all_tasks(self.loop) if t is not asyncio.current_task()]
        for t in tasks:
            t.cancel()
        await asyncio.wait(tasks, timeout=5) if tasks else None

    async def _serve(self, creader, cwriter):
        self.connections += 1
        kind, self.armed = self.armed, None
        conn = Conn(cw=cwriter, uw=None, swallow=False)
        self.conns.add(conn)
        try:
            if kind == "wrong":
                self._count("wrong")
                cwriter.write(WRONG_GREETING[self.name])
                await cwriter.drain()
                await asyncio.wait_for(creader.read(65536), 30)
                return
            try:
                ureader, uwriter = await asyncio.wait_for(
                    asyncio.open_connection(self.host, self.upstream_port), 10)
            except (OSError, asyncio.TimeoutError):
                return
            conn["uw"] = uwriter
            if kind:
                self._count(kind)
            await asyncio.gather(self._pump(creader, uwriter, conn, kind if kind == "tls" else None, False),
                                 self._pump(ureader, cwriter, conn, kind, True))
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            pass
        finally:
            self.conns.discard(conn)
            for w in (cwriter, conn["uw"]):
                if w is not None:
                    w.close()

    async def _pump(self, reader, writer, conn, kind, down):
        """Copies one direction; the server-to-client side carries the fault."""
        chunks = 0
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if conn["swallow"]:
                # Asleep: nothing passes and nothing closes, until the other end gives up.
                continue
            if kind == "tls" and not down and data.strip().upper() in (b"STLS", b"STARTTLS"):
                conn["upgrade"] = True
            elif conn.get("upgrade") and down:
                # The server's yes goes through; what follows is the handshake, never answered.
                writer.write(data)
                await writer.drain()
                conn["swallow"] = True
                continue
            chunks += 1
            if kind == "drop" and chunks >= 2:
                writer.write(data[:max(1, len(data) // 2)])
                await writer.drain()
                break
            if kind == "stall" and chunks >= 2:
                await asyncio.sleep(self.stall_seconds)
                break
            if kind == "slow":
                for i in range(0, len(data), 8):
                    writer.write(data[i:i + 8])
                    await writer.drain()
                    await asyncio.sleep(0.03)
                continue
            writer.write(data)
            await writer.drain()
        if down and conn["swallow"]:
            # The server gave up on a sleeping connection: the client never hears of it.
            return
        # One side ended: so does the other.
        conn["cw"].close()
        if conn["uw"] is not None:
            conn["uw"].close()
