#!/usr/bin/env bash
# Starts the program's GTK window on a virtual display, waits until the page has
# answered `bootstrap` through the WebKit bridge (the start-up log says so), checks that
# its Chinese text has real glyphs, that the window stays out of sight until the page is
# ready (and shows anyway when the page hangs), saves a screenshot, checks that the idle
# window's main thread sleeps and that a termination signal ends the program normally. The glyph check is first shown to catch
# tofu: a run whose fontconfig knows only a Latin font must report the glyphs missing.
# Usage: gtk_smoke.sh PROGRAM SCREENSHOT.png
set -euo pipefail
program=$1
screenshot=$2

# The machine must have a font for Simplified Chinese at all.
zh_font=$(fc-match -f '%{family}|%{lang}' ':lang=zh-cn')
[[ ${zh_font#*|} == *zh-cn* ]] || { echo "no Chinese font: fc-match gives ${zh_font%%|*} (install fonts-noto-cjk)"; exit 1; }

source "$(dirname "$0")/gui_lib.sh"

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

# A page that never gets ready (its web process stopped before it loaded anything) still
# gets its window, and carries on once the process does.
launch_window hung
web_pid=""
for _ in $(seq 1 500); do
  web_pid=$(pgrep -P "$app_pid" -x WebKitWebProces || true)
  [[ -n $web_pid ]] && break
  sleep 0.01
done
[[ -n $web_pid ]] || { echo "no web process was started"; cat "$out"; exit 1; }
kill -STOP "$web_pid"
wait_log "已显示（页面未按时就绪）" 60 || { echo "no window while the page hung"; cat "$log"; exit 1; }
! grep -q "CPS 页面已连接" "$log" || { echo "the page answered although its process was stopped"; exit 1; }
"$x_window" visible "$("$x_window" find "Talvex 写频")" || { echo "the window is not visible while the page hangs"; exit 1; }
kill -CONT "$web_pid"
wait_log "CPS 页面已连接" 100 || { echo "the page did not recover once its process went on"; cat "$log"; exit 1; }
stop_window || { echo "exit status $? after SIGTERM (hung page)"; exit 1; }

launch_window main
window_id=$("$x_window" find "Talvex 写频")
reveal=$("$x_window" watch-reveal "$window_id" "$log") || { echo "$reveal"; exit 1; }
echo "window: $reveal"
wait_log "CPS 页面已连接" 300 || { echo "main: the page never answered bootstrap"; cat "$out"; exit 1; }
grep -q "CPS 窗口初始化完成" "$log" || { echo "window never reported ready"; exit 1; }
grep -q "已显示（页面已就绪）" "$log" || { echo "the window did not wait for the page"; cat "$log"; exit 1; }
echo "bootstrap answered through WebKit after $((($(date +%s%N) - started_ns) / 1000000)) ms or less"
wait_log "中文字形正常" || { echo "Chinese text renders as boxes (tofu) in the window"; cat "$log"; exit 1; }

sleep 1  # let the page finish painting
import -display "$display" -window root "$screenshot"
[[ -s $screenshot ]] || { echo "no screenshot"; exit 1; }
echo "screenshot: $screenshot"
# A window that was mapped before it painted and never repainted would be one flat colour.
spread=$(convert "$screenshot" -crop 1240x820+80+40 -colorspace gray -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || { echo "the window shows no page (grey spread $spread)"; exit 1; }

if grep -E "页面加载失败|页面进程已退出" "$log"; then echo "page errors in the log"; exit 1; fi

# Idle, the main thread wakes only for the page's status poll (a few times a second, with
# its answer); a timer or an animation that nobody sees wakes it 60 times a second or more.
main_thread_wakes() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$app_pid/task/$app_pid/status"; }
before=$(main_thread_wakes)
sleep 3
woken=$(($(main_thread_wakes) - before))
echo "main thread woke $woken times in 3 s of idle"
((woken <= 40)) || { echo "the idle window keeps its main thread busy"; exit 1; }

status=0
stop_window || status=$?
[[ $status -eq 0 ]] || { echo "exit status $status after SIGTERM"; cat "$out"; exit 1; }
echo "ok"
