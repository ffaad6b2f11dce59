#!/usr/bin/env python3
"""A long run in one process: the program under --stdio, connected to the simulated
radio, answers status and pollConnection calls, then region reads, while its resident
memory is read after every tenth of them. A leak shows as growth that goes on.

  bench/load_stdio.py [--calls N] [--reads N] BINARY RADIO_SIM

Calls go out in batches of 500 and each batch's answers are awaited; reads one at a
time, over the configuration regions in turn. The program runs in a fresh cache folder."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from browser_upload_memory import rss_mib

REGIONS = ["general", "scan", "messages"]
BATCH = 500


class Program:
    def __init__(self, binary, cache):
        env = dict(os.environ, XDG_CACHE_HOME=cache)
        env.pop("DISPLAY", None)
        self.child = subprocess.Popen([binary, "--stdio"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.next_id = 1

    def send(self, call, args):
        self.child.stdin.write(json.dumps({"id": self.next_id, "call": call, "args": args}) + "\n")
        self.next_id += 1
        return self.next_id - 1

    def answers(self, ids):
        """The answers to `ids`, events skipped."""
        wanted, got = set(ids), {}
        self.child.stdin.flush()
        while wanted:
            line = self.child.stdout.readline()
            if not line:
                raise RuntimeError("the program ended")
            message = json.loads(line)
            if message.get("id") in wanted:
                wanted.discard(message["id"])
                got[message["id"]] = message
        return [got[i] for i in ids]

    def call(self, call, args=None):
        return self.answers([self.send(call, args or {})])[0]


def report(label, done, started, pid):
    print(f"{label} {done:>7}: resident {rss_mib(pid):6.1f} MiB, {done / (time.monotonic() - started):8.0f}/s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("radio_sim")
    parser.add_argument("--calls", type=int, default=100_000)
    parser.add_argument("--reads", type=int, default=1000)
    options = parser.parse_args()
    cache = tempfile.mkdtemp(prefix="talvex-bench-")
    sim = subprocess.Popen([options.radio_sim, "--demo"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    program = Program(options.binary, cache)
    try:
        pty = sim.stdout.readline().strip()
        connected = program.call("connectRadio", {"port": pty})
        if "result" not in connected:
            print(f"cannot connect: {connected}")
            return 1
        failures = 0
        print(f"connected: resident {rss_mib(program.child.pid):.1f} MiB")
        started, done = time.monotonic(), 0
        while done < options.calls:
            ids = [program.send("status" if (done + i) % 2 else "pollConnection", {})
                   for i in range(min(BATCH, options.calls - done))]
            failures += sum("result" not in answer for answer in program.answers(ids))
            done += len(ids)
            if done % (options.calls // 10) == 0:
                report("calls", done, started, program.child.pid)
        started = time.monotonic()
        for n in range(1, options.reads + 1):
            failures += "result" not in program.call("readRegion", {"id": REGIONS[n % len(REGIONS)]})
            if n % (options.reads // 10) == 0:
                report("reads", n, started, program.child.pid)
        print(f"failed answers: {failures}")
        return 1 if failures else 0
    finally:
        program.child.stdin.close()
        program.child.wait(10)
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(cache, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
