#!/usr/bin/env bash
# Closing the GTK window the way a window manager does (WM_DELETE_WINDOW): without
# drafts the program ends at once; with a channel draft the page asks first, the program
# stays while the user keeps the draft, and ends normally once the user lets it go. A page
# that cannot answer (its web process stopped) does not keep the window open for good: the
# window asks natively, keeps running when told so and closes when told so.
# Drives the real page with pointer and key events on a virtual display, against the
# demonstration radio. Usage: gtk_close.sh PROGRAM DIALOG_SCREENSHOT.png
set -euo pipefail
program=$1
screenshot=$2
source "$(dirname "$0")/gui_lib.sh"
# A stopped web process would outlive the test.
trap '[[ -n ${web_pid:-} ]] && kill -CONT "$web_pid" 2>/dev/null; gui_cleanup' EXIT

# Window points and areas of the page at its default size.
nav_channels=(38 127)
read_channels=(273 211)
read_channels_face=(234 200 8 20)
second_name=(390 427)
second_name_text=(350 417 100 20)
# A patch of the navigation column: the dialog's backdrop darkens it.
backdrop_probe=(20 700 150 80)

# fail MESSAGE: the message and, for a look, the window as it was.
fail() {
  echo "$1"
  [[ -n ${window_id:-} ]] && import -window "$window_id" "${screenshot%.png}-failure.png" 2>/dev/null &&
    echo "window at the failure: ${screenshot%.png}-failure.png"
  [[ -f $log ]] && tail -n 8 "$log"
  exit 1
}

ready_window() {
  start_window "$@"
  wait_log "GTK 窗口: 已显示" || { echo "$1: the window was never shown"; cat "$log"; exit 1; }
  window_id=$("$x_window" find "Talvex 写频")
}

ready_window plain
"$x_window" close "$window_id"
await_exit
[[ $app_status == 0 ]] || { echo "without drafts a close should end the program at once with 0, got: $app_status"; exit 1; }
echo "no drafts: closed at once"

ready_window drafts -- --demo
"$x_window" click "$window_id" "${nav_channels[@]}"
"$x_window" wait-brightness "$window_id" "${read_channels_face[@]}" below 120
"$x_window" click "$window_id" "${read_channels[@]}"
"$x_window" wait-ink "$window_id" "${second_name_text[@]}"
"$x_window" click "$window_id" "${second_name[@]}"
"$x_window" keys "$window_id" Control_L+a
"$x_window" type "$window_id" "GUI TEST"
"$x_window" keys "$window_id" Tab
sleep 0.3
plain=$("$x_window" brightness "$window_id" "${backdrop_probe[@]}")

# close_request: asks the window to close; the page's dialog must darken it, the program
# must stay. Under heavy load WebKit now and then leaves a dialog opened from a script
# unpainted (seen with the window shell before this test too): the page has asked, the
# screen does not show it. The user then sees nothing; the test answers the unseen dialog
# with Escape and asks again, twice at most.
close_request() {
  local attempt
  for attempt in 1 2 3; do
    "$x_window" close "$window_id"
    if timeout 6 "$x_window" wait-brightness "$window_id" "${backdrop_probe[@]}" below $((plain - 10)) >/dev/null; then
      await_exit 5
      [[ $app_status == running ]] || fail "the window closed over a draft without asking"
      return
    fi
    await_exit 1
    [[ $app_status == running ]] || fail "the window closed over a draft without asking"
    echo "close request $attempt: the page asked but its dialog was not painted; asking again"
    "$x_window" keys "$window_id" Escape
    sleep 0.5
  done
  fail "no dialog over the page after the close request"
}

close_request
import -window "$window_id" "$screenshot"
echo "dialog: $screenshot"
"$x_window" keys "$window_id" Escape
"$x_window" wait-brightness "$window_id" "${backdrop_probe[@]}" above $((plain - 3)) ||
  fail "the dialog stayed after it was answered"
await_exit 5
[[ $app_status == running ]] || fail "keeping the draft closed the window"

close_request
# The dialog starts on 取消; the next button is 放弃草稿并关闭.
"$x_window" keys "$window_id" Tab Return
await_exit
[[ $app_status == 0 ]] || { echo "confirming should end the program with 0, got: $app_status"; cat "$out"; exit 1; }
echo "drafts: asked, kept, then closed"

ready_window silent
web_pid=$(pgrep -P "$app_pid" -x WebKitWebProces) || fail "no web process"
kill -STOP "$web_pid"
"$x_window" close "$window_id"
wait_log "未回答关闭请求，改由窗口询问" 60 || fail "a page that cannot answer left the close request unanswered"
dialog_id=$("$x_window" find "关闭窗口")
read -r dialog_width dialog_height < <("$x_window" size "$dialog_id")
sleep 0.3  # let it paint
import -window root "${screenshot%.png}-native.png"
echo "native dialog: ${screenshot%.png}-native.png"
# Its buttons share the bottom row: 取消 on the left, 放弃草稿并关闭 on the right.
"$x_window" click "$dialog_id" $((dialog_width / 4)) $((dialog_height - 16))
await_exit 10
[[ $app_status == running ]] || fail "keeping the drafts in the native dialog closed the window"
! "$x_window" visible "$dialog_id" 2>/dev/null || fail "the native dialog stayed after it was answered"
"$x_window" close "$window_id"
dialog_id=$("$x_window" find "关闭窗口")
"$x_window" click "$dialog_id" $((dialog_width * 3 / 4)) $((dialog_height - 16))
await_exit
[[ $app_status == 0 ]] || fail "letting the drafts go in the native dialog should end the program with 0, got: $app_status"
echo "silent page: asked natively, kept, then closed"
echo "ok"
