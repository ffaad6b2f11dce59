#!/usr/bin/env bash
# Starts the program's GTK window on a virtual display, waits until the page has
# answered `bootstrap` through the WebKit bridge (the start-up log says so), checks that
# its Chinese text has real glyphs, saves a screenshot and checks that a termination
# signal ends the program normally. The glyph check is first shown to catch tofu: a run
# whose fontconfig knows only a Latin font must report the glyphs missing.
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

# The machine must have a font for Simplified Chinese at all.
zh_font=$(fc-match -f '%{family}|%{lang}' ':lang=zh-cn')
[[ ${zh_font#*|} == *zh-cn* ]] || { echo "no Chinese font: fc-match gives ${zh_font%%|*} (install fonts-noto-cjk)"; exit 1; }

display=""
for n in $(seq 90 140); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  sleep 0.5
  if kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
done
[[ -n $display ]] || { echo "no free X display"; exit 1; }

# start_window NAME [VAR=VALUE...]: starts the window with a cache of its own and waits
# for the page's bootstrap answer; sets app_pid, log and elapsed_ms.
start_window() {
  local name=$1
  shift
  log="$work/$name/cache/talvex-cps/logs/startup.log"
  mkdir -p "$work/$name"
  local start
  start=$(date +%s%N)
  env "$@" DISPLAY=$display XDG_CACHE_HOME="$work/$name/cache" HOME="$work/$name" "$program" >"$work/$name/stdout.log" 2>&1 &
  app_pid=$!
  local answered=""
  for _ in $(seq 1 600); do
    if [[ -f $log ]] && grep -q "CPS 页面已连接" "$log"; then answered=yes; break; fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  if [[ -z $answered ]]; then
    echo "$name: the page never answered bootstrap"; cat "$work/$name/stdout.log"; exit 1
  fi
}

# wait_log PATTERN: waits a few seconds for the start-up log to show the pattern.
wait_log() {
  for _ in $(seq 1 100); do
    grep -q "$1" "$log" && return 0
    sleep 0.05
  done
  return 1
}

stop_window() {
  kill -TERM "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  return $status
}

mkdir -p "$work/latin-fonts"
cat >"$work/latin-fonts/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$work/latin-fonts/cache</cachedir>
</fontconfig>
CONF
start_window latin FONTCONFIG_FILE="$work/latin-fonts/fonts.conf"
wait_log "中文字形缺失" || { echo "the glyph check did not see tofu without a Chinese font"; cat "$log"; exit 1; }
stop_window || true

start_window main
grep -q "CPS 窗口初始化完成" "$log" || { echo "window never reported ready"; exit 1; }
echo "bootstrap answered through WebKit after ${elapsed_ms} ms"
wait_log "中文字形正常" || { echo "Chinese text renders as boxes (tofu) in the window"; cat "$log"; exit 1; }

sleep 3  # let the page finish painting
import -display "$display" -window root "$screenshot"
[[ -s $screenshot ]] || { echo "no screenshot"; exit 1; }
echo "screenshot: $screenshot"

if grep -E "页面加载失败|页面进程已退出" "$log"; then echo "page errors in the log"; exit 1; fi

status=0
stop_window || status=$?
[[ $status -eq 0 ]] || { echo "exit status $status after SIGTERM"; cat "$work/main/stdout.log"; exit 1; }
echo "ok"
