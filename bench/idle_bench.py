#!/usr/bin/env python3
"""What the program costs while nothing happens: CPU time and wake-ups (voluntary and
involuntary context switches of every thread) of the program and all its child
processes, over a quiet stretch. Two modes per build: the GTK window under Xvfb (after
its page is shown and a settling time has passed) and `--stdio` with an open, silent
standard input. Several builds are measured side by side, alternating.

  bench/idle_bench.py [--runs N] [--settle S] [--seconds S] LABEL=BINARY [LABEL=BINARY ...]

A laptop's core sleeps only while no thread wakes; the goal is a window at no more than
0.5 % of a core and 30 wake-ups/s over all its processes, and a stdio shell that does not
wake at all."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

from window_runs import descendants, fresh_home, stop

TICKS_PER_S = os.sysconf("SC_CLK_TCK")
GOALS = {"window": (0.5, 30.0), "stdio": (0.0, 0.0)}


def cpu_ticks(pid):
    """utime + stime of the process, all its threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def switches(pid):
    """{thread id: context switches}: each is a wake-up."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                counts[tid] = sum(int(line.split()[1]) for line in f
                                  if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")))
        except OSError:
            continue  # a thread that ended meanwhile
    return counts


def process_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def snapshot(root):
    taken = {}
    for pid in descendants(root):
        try:
            taken[pid] = (process_name(pid), cpu_ticks(pid), switches(pid))
        except OSError:
            continue
    return taken


def measure(root, seconds):
    """{process name: (% of a core, wake-ups/s)} over `seconds`, for the processes alive
    at both ends. A thread started meanwhile counts from nought; the switches of one
    that ended meanwhile are lost with it."""
    before = snapshot(root)
    time.sleep(seconds)
    after = snapshot(root)
    costs = {}
    for pid, (name, ticks, threads) in after.items():
        if pid not in before:
            continue
        _, ticks_before, threads_before = before[pid]
        woken = sum(count - threads_before.get(tid, 0) for tid, count in threads.items())
        cpu, wakes = costs.get(name, (0.0, 0.0))
        costs[name] = (cpu + (ticks - ticks_before) / TICKS_PER_S / seconds * 100, wakes + woken / seconds)
    return costs


def wait_for_line(stream, text, timeout):
    seen = threading.Event()

    def read():
        for line in stream:
            if text in line:
                seen.set()

    threading.Thread(target=read, daemon=True).start()
    return seen.wait(timeout)


def window_run(binary, settle, seconds):
    home, env = fresh_home()
    child = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
    try:
        if not wait_for_line(child.stderr, "GTK 窗口: 已显示", 30):
            raise RuntimeError(f"{binary}: the window was not shown within 30 s")
        time.sleep(settle)
        return measure(child.pid, seconds)
    finally:
        stop(child)
        shutil.rmtree(home, ignore_errors=True)


def stdio_run(binary, settle, seconds):
    home, env = fresh_home()
    # Standard input stays open and silent: the shell waits for a request that never comes.
    child = subprocess.Popen([binary, "--stdio"], env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        return measure(child.pid, seconds)
    finally:
        stop(child)
        child.stdin.close()
        shutil.rmtree(home, ignore_errors=True)


MODES = {"window": window_run, "stdio": stdio_run}


def totals(costs):
    return sum(c for c, _ in costs.values()), sum(w for _, w in costs.values())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=10.0, help="seconds after start-up before measuring")
    parser.add_argument("--seconds", type=float, default=10.0, help="length of the measured stretch")
    parser.add_argument("builds", nargs="+", help="LABEL=BINARY")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable, *sys.argv])
    builds = [b.split("=", 1) for b in args.builds]
    results = {(label, mode): [] for label, _ in builds for mode in MODES}
    for _ in range(args.runs):
        for label, binary in builds:
            for mode, run in MODES.items():
                results[(label, mode)].append(run(binary, args.settle, args.seconds))

    print(f"{args.runs} runs each, {args.seconds:g} s measured {args.settle:g} s after start-up; medians")
    print(f"{'build':<12}{'mode':<8}{'% core':>9}{'wake/s':>9}  goal       per process (% core, wake/s)")
    for (label, mode), runs in results.items():
        cpu = statistics.median(totals(r)[0] for r in runs)
        wakes = statistics.median(totals(r)[1] for r in runs)
        max_cpu, max_wakes = GOALS[mode]
        verdict = "met" if cpu <= max_cpu + 1e-9 and wakes <= max_wakes + 1e-9 else "missed"
        names = sorted({name for r in runs for name in r})
        parts = []
        for name in names:
            c = statistics.median(r.get(name, (0.0, 0.0))[0] for r in runs)
            w = statistics.median(r.get(name, (0.0, 0.0))[1] for r in runs)
            parts.append(f"{name} {c:.2f}/{w:.1f}")
        print(f"{label:<12}{mode:<8}{cpu:>9.2f}{wakes:>9.1f}  {verdict:<10} " + ", ".join(parts))


if __name__ == "__main__":
    main()
