#!/usr/bin/env bash
# Starts the program's GTK window on a virtual display, waits until the page has
# answered `bootstrap` through the WebKit bridge (the start-up log says so), saves a
# screenshot and checks that a termination signal ends the program normally.
# Usage: gtk_smoke.sh PROGRAM SCREENSHOT.png
set -euo pipefail
program=$1
screenshot=$2

work=$(mktemp -d)
cleanup() {
  [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
  # WebKit's helper processes may still be flushing their caches for a moment.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  return 0
}
trap cleanup EXIT

display=""
for n in $(seq 90 140); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  sleep 0.5
  if kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
done
[[ -n $display ]] || { echo "no free X display"; exit 1; }

log="$work/cache/talvex-cps/logs/startup.log"
start=$(date +%s%N)
DISPLAY=$display XDG_CACHE_HOME="$work/cache" HOME="$work" "$program" >"$work/stdout.log" 2>&1 &
app_pid=$!

answered=""
for _ in $(seq 1 600); do
  if [[ -f $log ]] && grep -q "CPS 页面已连接" "$log"; then answered=yes; break; fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.05
done
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
if [[ -z $answered ]]; then
  echo "the page never answered bootstrap"; cat "$work/stdout.log"; exit 1
fi
grep -q "CPS 窗口初始化完成" "$log" || { echo "window never reported ready"; exit 1; }
echo "bootstrap answered through WebKit after ${elapsed_ms} ms"

sleep 1  # let the page finish painting
import -display "$display" -window root "$screenshot"
[[ -s $screenshot ]] || { echo "no screenshot"; exit 1; }
echo "screenshot: $screenshot"

if grep -E "页面加载失败|页面进程已退出" "$log"; then echo "page errors in the log"; exit 1; fi

kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
[[ $status -eq 0 ]] || { echo "exit status $status after SIGTERM"; cat "$work/stdout.log"; exit 1; }
echo "ok"
