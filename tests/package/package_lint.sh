#!/usr/bin/env bash
# The package's desktop entry and AppStream metainfo pass their validators and name what
# the package ships (the program, the icon, the desktop entry), and lintian finds no
# error in the package; its warnings are printed.
# Usage: package_lint.sh TREE
set -euo pipefail
tree=$1
source "$(dirname "$0")/package_lib.sh"

desktop=$root/usr/share/applications/talvex-cps.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
entry() { sed -nE "s/^$1=//p" "$desktop"; }
[[ -x $root/usr/bin/$(entry Exec | cut -d' ' -f1) ]] || fail "Exec=$(entry Exec) is not the packaged program"
[[ -f $root/usr/share/icons/hicolor/scalable/apps/$(entry Icon).svg ]] || fail "Icon=$(entry Icon) is not the packaged icon"
[[ ";$(entry Categories)" == *";HamRadio;"* ]] || fail "the desktop entry is not in HamRadio"

metainfo=$root/usr/share/metainfo/org.talvex.cps.metainfo.xml
# The screenshots are not published yet; everything else is checked.
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
launchable=$(sed -nE 's|.*<launchable type="desktop-id">(.*)</launchable>.*|\1|p' "$metainfo")
[[ -f $root/usr/share/applications/$launchable ]] || fail "the metainfo launches $launchable, which the package lacks"

report=$(lintian --fail-on none --display-info "$deb" 2>&1) || fail "lintian did not run: $report"
echo "$report"
if grep -E '^E: ' <<<"$report"; then fail "lintian reports errors"; fi
echo "ok"
