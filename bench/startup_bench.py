#!/usr/bin/env python3
"""Start-up of the GTK window under Xvfb: time from process start to a usable page (the
page's `bootstrap` answer) and the resident memory of the window with its WebKit
processes at idle. Several builds are measured side by side in one run, alternating.

  bench/startup_bench.py [--runs N] [--idle S] LABEL=BINARY [LABEL=BINARY ...]

Each run gets a fresh HOME (no WebKit caches). Marks are the start-up log lines as they
arrive on standard error; with TALVEX_TRACE_PAGE set the window also logs each page
request, which splits the wait for the page into the web process start and the loading
of the page's files. "shown" is when the window becomes visible (once the page is ready)."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

from window_runs import descendants, fresh_home, stop

MARKS = [
    ("main", "CPS 启动"),
    ("window", "CPS 窗口初始化完成"),
    ("html", "页面资源 /index.html"),
    ("bootstrap", "CPS 页面已连接"),
    ("shown", "GTK 窗口: 已显示"),
]


def memory_kib(pids):
    rss = pss = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            continue
    return rss, pss


def one_run(binary, idle):
    home, env = fresh_home()
    env["TALVEX_TRACE_PAGE"] = "1"
    marks = {}
    requests = []
    seen_bootstrap = threading.Event()
    seen_shown = threading.Event()
    start = time.monotonic()
    child = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)

    def read():
        for line in child.stderr:
            now = (time.monotonic() - start) * 1000
            if "页面资源 " in line:
                requests.append(now)
            for name, text in MARKS:
                if text in line and name not in marks:
                    marks[name] = now
            if "bootstrap" in marks:
                seen_bootstrap.set()
            if "shown" in marks:
                seen_shown.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    ok = seen_bootstrap.wait(30)
    seen_shown.wait(4)  # builds that show the window at once have no such line
    if requests:
        marks["files"] = requests[-1]
    time.sleep(idle)
    rss, pss = memory_kib(descendants(child.pid))
    processes = len(descendants(child.pid))
    stop(child)
    shutil.rmtree(home, ignore_errors=True)
    if not ok:
        raise RuntimeError(f"{binary}: no bootstrap within 30 s")
    return marks, rss / 1024, pss / 1024, processes, len(requests)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--idle", type=float, default=3.0, help="seconds after bootstrap before memory is read")
    parser.add_argument("builds", nargs="+", help="LABEL=BINARY")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable, *sys.argv])
    builds = [b.split("=", 1) for b in args.builds]
    results = {label: [] for label, _ in builds}
    for label, binary in builds:  # one warm-up each: page cache, fontconfig cache
        one_run(binary, 0.5)
    for _ in range(args.runs):
        for label, binary in builds:
            results[label].append(one_run(binary, args.idle))

    columns = ["main", "window", "html", "files", "bootstrap", "shown"]
    print(f"{args.runs} runs each, medians in ms from process start; memory at {args.idle:g} s idle (MiB)")
    print(f"{'build':<12}" + "".join(f"{c:>11}" for c in columns) + f"{'RSS':>9}{'PSS':>9}{'procs':>7}{'files':>7}")
    medians = {}
    for label, runs in results.items():
        row = {}
        for c in columns:
            values = [r[0][c] for r in runs if c in r[0]]
            row[c] = statistics.median(values) if values else float("nan")
        row["rss"] = statistics.median(r[1] for r in runs)
        row["pss"] = statistics.median(r[2] for r in runs)
        row["procs"] = statistics.median(r[3] for r in runs)
        row["requests"] = statistics.median(r[4] for r in runs)
        medians[label] = row
        print(f"{label:<12}" + "".join(f"{row[c]:>11.0f}" for c in columns)
              + f"{row['rss']:>9.0f}{row['pss']:>9.0f}{row['procs']:>7.0f}{row['requests']:>7.0f}")
    if len(builds) >= 2:
        base, *others = [label for label, _ in builds]
        for other in others:
            b, o = medians[base], medians[other]
            print(f"{other}/{base}: bootstrap {o['bootstrap'] / b['bootstrap']:.2f}, "
                  f"RSS {o['rss'] / b['rss']:.2f}, PSS {o['pss'] / b['pss']:.2f}")


if __name__ == "__main__":
    main()
