#!/usr/bin/env bash
# The program unpacked from the package opens its window on a virtual display, the
# page answers through the WebKit bridge, the window's class is the one the desktop
# entry names (so the desktop ties the window to its menu entry), and a termination
# signal ends it normally.
# Usage: package_window.sh TREE
set -euo pipefail
tree=$1
here=$(dirname "$0")
source "$here/package_lib.sh"
program=$installed
source "$here/../gui/gui_lib.sh"
trap 'gui_cleanup; package_cleanup' EXIT

start_window installed
echo "the installed window's page answered after $elapsed_ms ms"
window_id=$("$here/../gui/x_window.py" find "Talvex 写频")
wm_class=$(/usr/bin/python3 -c '
import sys
from Xlib import display
d = display.Display()
print(" ".join(d.create_resource_object("window", int(sys.argv[1], 0)).get_wm_class() or ()))' "$window_id")
startup_class=$(sed -nE 's/^StartupWMClass=//p' "$root/usr/share/applications/talvex-cps.desktop")
[[ " $wm_class " == *" $startup_class "* ]] || fail "the window's class is \"$wm_class\", the desktop entry names \"$startup_class\""
status=0
stop_window || status=$?
((status == 0)) || fail "exit status $status after SIGTERM"
echo "ok"
