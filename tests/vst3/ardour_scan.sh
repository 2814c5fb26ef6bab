#!/bin/sh
# ardour_scan.sh BUNDLE KIND : Ardour 7's VST3 scanner finds one class KES-MOR with its id,
# two main inputs, two main outputs and the stereo sidechain as an aux input bus.
# KIND (product or test) only names the module in the messages.
set -u
bundle=$1
kind=$2
here=$(dirname "$0")
"$here/require_host.sh" ardour || exit $?
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "FAIL: no $scanner"; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.vst3"
cp -r "$bundle" "$home/.vst3/"
# The scanner skips a bundle that is not older than its cache entry.
touch -d '-1 min' "$home/.vst3/KES-MOR.vst3"
out=$(HOME=$home LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -f -v "$home/.vst3/KES-MOR.vst3" 2>&1)
echo "$out"
echo "--- checking the $kind module"
status=0
expect() {
  if printf '%s\n' "$out" | grep -Fq -- "$1"; then echo "ok: $1"; else echo "MISSING: $1"; status=1; fi
}
expect "Class count: 1"
expect "Class: 0 'KES-MOR' 'Audio Module Class'"
expect "media: kAudio dir: kInput type: kAux"
expect "Found Plugin: KES-MOR"
expect 'uid="56454B506C7567696E4B45532D4D4F52" name="KES-MOR" vendor="VEK Plugin" category="Fx|Dynamics" version="0.23.4"'
expect 'n_inputs="2" n_outputs="2" n_aux_inputs="2" n_aux_outputs="0"'
exit $status
