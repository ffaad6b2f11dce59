#!/usr/bin/env python3
"""The browser shell under load, all at once for a stretch: clients calling status and
pollConnection back to back on their own keep-alive connections, open event streams,
uploads at a file command's size limit, and clients that send a byte a second and never
finish their request. Meanwhile a probe fetches the page every 250 ms on a fresh
connection, and resident memory is read every 500 ms.

  bench/load_browser.py [--seconds S] [--callers N] [--streams N] [--trickles N] BINARY

Reports calls per second, every answer that was not 200, the page probe's worst time
and resident memory at the start, its highest and at the end. The program runs with
--browser --no-open --demo in a fresh HOME; only 127.0.0.1 is used."""

import argparse
import http.client
import json
import os
import socket
import sys
import threading
import time
from collections import Counter

from browser_upload_memory import Shell, rss_mib

UPLOAD_COMMAND, UPLOAD_LIMIT = "chooseBackup", 16777216


class Load:
    def __init__(self, shell, seconds):
        self.shell = shell
        self.until = time.monotonic() + seconds
        self.lock = threading.Lock()
        self.statuses = Counter()
        self.calls = 0
        self.streams_open = 0
        self.uploads = Counter()
        self.probes = []
        self.rss = []
        self.errors = Counter()
        self.trickles_closed = 0

    def running(self):
        return time.monotonic() < self.until

    def note(self, counter, key):
        with self.lock:
            counter[key] += 1

    def caller(self, index):
        connection = http.client.HTTPConnection("127.0.0.1", self.shell.port, timeout=30)
        call_id = index * 1_000_000
        while self.running():
            call_id += 1
            body = json.dumps({"id": call_id, "call": "status" if call_id % 2 else "pollConnection", "args": {}})
            try:
                connection.request("POST", "/api/call", body=body, headers={"X-Talvex-Token": self.shell.token})
                response = connection.getresponse()
                answer = response.read()
                ok = response.status == 200 and "result" in json.loads(answer)
                self.note(self.statuses, response.status if ok else f"{response.status} without result")
                with self.lock:
                    self.calls += 1
            except (OSError, http.client.HTTPException) as error:
                self.note(self.errors, f"caller: {type(error).__name__}")
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", self.shell.port, timeout=30)

    def stream(self):
        try:
            status, body = self.shell.post("/api/ticket", b"{}")
            if status != 200:
                self.note(self.errors, f"ticket {status}")
                return
            # Long enough for the whole run: the stream is read until the run ends.
            connection = http.client.HTTPConnection("127.0.0.1", self.shell.port,
                                                    timeout=self.until - time.monotonic() + 30)
            connection.request("GET", "/api/events?ticket=" + json.loads(body)["ticket"])
            response = connection.getresponse()
            if response.status != 200 or not response.readline().startswith(b": open"):
                self.note(self.errors, f"stream {response.status}")
                return
            with self.lock:
                self.streams_open += 1
            # A comment comes every 15 s; the stream is left open to the end of the run.
            while self.running():
                if not response.readline():
                    self.note(self.errors, "stream ended early")
                    return
        except (OSError, http.client.HTTPException) as error:
            self.note(self.errors, f"stream: {type(error).__name__}")

    def uploader(self):
        call_id = 999_000_000
        while self.running():
            call_id += 1
            try:
                status, _ = self.shell.upload(UPLOAD_COMMAND, UPLOAD_LIMIT, call_id)
                self.note(self.uploads, status)
            except (OSError, http.client.HTTPException) as error:
                self.note(self.errors, f"upload: {type(error).__name__}")

    def trickle(self):
        request = f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{self.shell.port}\r\n".encode()
        try:
            with socket.create_connection(("127.0.0.1", self.shell.port), timeout=5) as sock:
                for byte in request:
                    if not self.running():
                        return
                    sock.sendall(bytes([byte]))
                    time.sleep(1)
        except OSError:
            # The head must be in within 5 s: the shell closes such a client, as it should.
            with self.lock:
                self.trickles_closed += 1

    def probe(self):
        while self.running():
            started = time.monotonic()
            try:
                connection = http.client.HTTPConnection("127.0.0.1", self.shell.port, timeout=30)
                connection.request("GET", "/index.html")
                response = connection.getresponse()
                response.read()
                status = response.status
                connection.close()
            except (OSError, http.client.HTTPException) as error:
                status = type(error).__name__
            with self.lock:
                self.probes.append((status, time.monotonic() - started))
            time.sleep(0.25)

    def sample(self):
        while self.running():
            self.rss.append(rss_mib(self.shell.child.pid))
            time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--callers", type=int, default=200)
    parser.add_argument("--streams", type=int, default=50)
    parser.add_argument("--trickles", type=int, default=64)
    options = parser.parse_args()
    shell = Shell(options.binary)
    try:
        time.sleep(1)
        before = rss_mib(shell.child.pid)
        load = Load(shell, options.seconds)
        workers = [threading.Thread(target=load.stream) for _ in range(options.streams)]
        workers += [threading.Thread(target=load.trickle) for _ in range(options.trickles)]
        workers += [threading.Thread(target=load.caller, args=(i + 1,)) for i in range(options.callers)]
        workers += [threading.Thread(target=load.uploader), threading.Thread(target=load.probe),
                    threading.Thread(target=load.sample)]
        started = time.monotonic()
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        elapsed = time.monotonic() - started
        time.sleep(1)
        after = rss_mib(shell.child.pid)
        answered = [t for s, t in load.probes if s == 200]
        print(f"{options.callers} callers, {options.streams} streams, {options.trickles} one-byte-a-second clients, "
              f"uploads of {UPLOAD_LIMIT} B, {elapsed:.1f} s")
        print(f"calls: {load.calls} ({load.calls / elapsed:.0f}/s); answers: {dict(load.statuses)}")
        print(f"event streams opened: {load.streams_open}/{options.streams}; uploads: {dict(load.uploads)}")
        print(f"page probes: {len(answered)}/{len(load.probes)} answered 200, slowest "
              f"{max(answered, default=0) * 1000:.0f} ms, refused/failed: "
              f"{[s for s, _ in load.probes if s != 200]}")
        print(f"one-byte-a-second clients closed by the shell: {load.trickles_closed}/{options.trickles}")
        print(f"problems: {dict(load.errors) or 'none'}")
        print(f"resident: {before:.1f} MiB before, highest {max(load.rss, default=before):.1f} MiB, "
              f"{after:.1f} MiB after")
        every = max(1, len(load.rss) // 10)
        print("resident every " + f"{every / 2:.0f} s: " + " ".join(f"{r:.0f}" for r in load.rss[::every]) + " MiB")
        refused = (len(answered) != len(load.probes) or load.streams_open != options.streams
                   or set(load.statuses) - {200} or set(load.uploads) - {200})
        return 1 if refused else 0
    finally:
        shell.stop()


if __name__ == "__main__":
    sys.exit(main())
