#!/bin/sh
# juce_gui.sh BUNDLE SOURCE_DIR BUILD_DIR SHOTS_DIR : the product's VST3 bundle in a JUCE-based GUI
# host under an X server: the editor opens embedded in the host's window at 1304 x 398, the plate
# is on screen, and a drag with xdotool on the RELEASE knob raises the parameter by 0.5 as the
# host sees it (and moves the knob's pointer in the picture). The host is built once into
# BUILD_DIR. Fails when a package it needs is missing (skips, exit 77, only with
# KESMOR_ALLOW_MISSING_HOSTS=1) or when the host does not build.
set -u
bundle=$1
src=$2
build=$3
shots=$4
here=$(dirname "$0")
"$here/../vst3/require_host.sh" xvfb juce-modules-source libfreetype-dev libasound2-dev libx11-dev libxrandr-dev \
  libxinerama-dev libxcursor-dev x11-apps imagemagick xdotool || exit $?
host=$build/jgui_artefacts/Release/jgui
if [ ! -x "$host" ]; then
  # JUCE is built without the tree's options and only for this tool.
  env -u CFLAGS -u CXXFLAGS cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$build.log" 2>&1 &&
    cmake --build "$build" >>"$build.log" 2>&1 || { tail -30 "$build.log"; echo "FAIL: the JUCE GUI host does not build"; exit 1; }
fi
[ -x "$host" ] || host=$(find "$build" -type f -name jgui -perm -u+x | head -1)
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work"
log=$work/host.log
"$host" "$bundle" 9000 >"$log" 2>&1 &
pid=$!
status=0
fail() { echo "FAIL: $1"; status=1; }
for _ in $(seq 100); do grep -q '^editor at ' "$log" && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
cat "$log"
grep -q '^editor: yes size 1304x398$' "$log" || { kill $pid 2>/dev/null; wait $pid; echo "FAIL: no editor of 1304x398"; exit 1; }
at=$(sed -n 's/^editor at \([0-9-]*\),\([0-9-]*\)$/\1 \2/p' "$log")
ex=${at% *}
ey=${at#* }
sleep 1.5  # the install frame, then the plate
# the plug-in's own window lives inside the host's window, at the editor's size
wid=$(sed -n 's/^window id: \(0x[0-9a-f]*\)$/\1/p' "$log")
xwininfo -id "$wid" -tree | grep -q ' 1304x398+' || fail "no 1304x398 window inside the host's window $wid"

shot() { xwd -root -silent | convert xwd:- "png:$1"; }
# Fraction of the plate area (below the 30-point top bar) that is neither black (the host's
# window) nor the bare panel colour (56, 56, 59).
plate_fraction() {
  convert "$1" -crop "1304x368+$ex+$((ey + 30))" +repage -fill black -opaque 'rgb(56,56,59)' \
    -fill white +opaque black -colorspace gray -format '%[fx:mean]' info:
}
param() { sed -n "s/^$1 param 'RELEASE' = \([0-9.]*\)$/\1/p" "$log"; }

before=$shots/juce-panel.png
shot "$before"
f=$(plate_fraction "$before")
echo "plate fraction: $f"
awk -v f="$f" 'BEGIN { exit !(f > 0.9) }' || fail "the plate is not on screen ($f)"

# RELEASE at plate point (152, 44); s = 5.6715 points per unit at the default size.
kx=$(awk -v x="$ex" 'BEGIN { printf "%d", x + 5.6715 * 152 + 0.5 }')
ky=$(awk -v y="$ey" 'BEGIN { printf "%d", y + 30 + 5.6715 * 44 + 0.5 }')
xdotool mousemove "$kx" "$ky"; sleep 0.1
xdotool mousedown 1; sleep 0.1
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove "$kx" $((ky - 10 * i)); sleep 0.05; done
xdotool mouseup 1; sleep 0.1
xdotool mousemove $((ex + 1000)) $((ey + 180)); sleep 0.5
after=$shots/juce-knob-dragged.png
shot "$after"
changed=$(compare -metric AE -fuzz 10% \
  "$before[90x90+$((kx - 45))+$((ky - 45))]" "$after[90x90+$((kx - 45))+$((ky - 45))]" null: 2>&1)
echo "knob pixels changed: $changed"
[ "${changed%%.*}" -gt 50 ] 2>/dev/null || fail "the knob's pointer did not move"
wait $pid
echo "host exit status $?"
cat "$log" | grep '^quit param' >/dev/null || fail "the host printed no parameters at the end"
open=$(param open)
quit=$(param quit)
echo "RELEASE: $open -> $quit"
awk -v a="$open" -v b="$quit" 'BEGIN { d = b - a - 0.5; exit !(a != "" && b != "" && d < 0.002 && d > -0.002) }' ||
  fail "RELEASE did not rise by 0.5 at the host ($open -> $quit)"
exit $status
