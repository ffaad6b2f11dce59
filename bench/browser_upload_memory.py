#!/usr/bin/env python3
"""Resident memory of the browser shell around uploads at the size limits of its file
commands: each command asks the page for a file (file.open), this script uploads one
of the command's limit and waits for the command's answer. Memory is read from
/proc/PID/status before, after each upload and after all of them.

  bench/browser_upload_memory.py [--rounds N] BINARY

The program runs with --browser --no-open --demo in a fresh HOME; only 127.0.0.1 is used."""

import argparse
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# (command, limit in bytes) — the limits of the commands' open dialogs.
UPLOADS = [
    ("choosePicture", 33554432),
    ("chooseBackup", 16777216),
    ("importChannelCSV", 8388608),
    ("chooseFirmware", 2097152),
]


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Shell:
    def __init__(self, binary):
        self.home = tempfile.mkdtemp(prefix="talvex-bench-")
        env = dict(os.environ, HOME=self.home, XDG_CACHE_HOME=self.home, XDG_RUNTIME_DIR=self.home)
        env.pop("DISPLAY", None)
        self.child = subprocess.Popen([binary, "--browser", "--no-open", "--demo"], env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in self.child.stdout:
            found = re.match(r"url: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+)", line)
            if found:
                self.port, self.token = int(found[1]), found[2]
                break
        self.requests = []
        self.ready = threading.Condition()
        threading.Thread(target=self.read_events, daemon=True).start()

    def post(self, path, body, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        connection.request("POST", path, body=body, headers={"X-Talvex-Token": self.token, **(headers or {})})
        response = connection.getresponse()
        return response.status, response.read()

    def read_events(self):
        ticket = json.loads(self.post("/api/ticket", b"{}")[1])["ticket"]
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        connection.request("GET", "/api/events?ticket=" + ticket)
        response = connection.getresponse()
        while True:
            line = response.readline()
            if not line:
                return
            if line.startswith(b"data: "):
                message = json.loads(line[6:])
                if message.get("event") == "file.open":
                    with self.ready:
                        self.requests.append(message["payload"]["request"])
                        self.ready.notify_all()

    def next_request(self):
        with self.ready:
            self.ready.wait_for(lambda: self.requests, timeout=30)
            return self.requests.pop(0)

    def upload(self, command, size, call_id):
        reply = {}
        caller = threading.Thread(target=lambda: reply.update(
            json.loads(self.post("/api/call", json.dumps({"id": call_id, "call": command, "args": {}}).encode())[1])))
        caller.start()
        request = self.next_request()
        status, _ = self.post("/api/upload?request=" + request, os.urandom(size), {"X-File-Name": "bench.bin"})
        caller.join()
        return status, reply

    def stop(self):
        self.child.terminate()
        self.child.wait(10)
        shutil.rmtree(self.home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    shell = Shell(options.binary)
    try:
        time.sleep(1)  # the event stream opens
        before = rss_mib(shell.child.pid)
        print(f"resident before: {before:.1f} MiB")
        call_id = 1
        peak = before
        for round_ in range(options.rounds):
            for command, limit in UPLOADS:
                status, reply = shell.upload(command, limit, call_id)
                call_id += 1
                now = rss_mib(shell.child.pid)
                peak = max(peak, now)
                outcome = "ok" if "result" in reply else reply.get("error", {}).get("message", "?")[:40]
                print(f"round {round_ + 1} {command:<17} {limit:>9} B: upload {status}, {outcome}; resident {now:.1f} MiB")
        time.sleep(1)
        after = rss_mib(shell.child.pid)
        print(f"resident after: {after:.1f} MiB (growth {after - before:+.1f} MiB; highest seen {peak:.1f} MiB)")
    finally:
        shell.stop()


if __name__ == "__main__":
    sys.exit(main())
