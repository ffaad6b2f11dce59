"""Shared by the window benchmarks: a fresh home for each run and the processes that a
run of the program has become (the program, WebKit's helpers, anything they start)."""

import os
import signal
import subprocess
import tempfile


def fresh_home():
    """A new, empty home folder (no WebKit caches) and the environment that points there."""
    home = tempfile.mkdtemp(prefix="talvex-bench-home-")
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
               NO_AT_BRIDGE="1")
    return home, env


def descendants(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def stop(child):
    """Ends a run as the desktop does (SIGTERM), killing it when it does not end."""
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
