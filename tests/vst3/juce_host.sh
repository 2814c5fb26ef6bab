#!/bin/sh
# juce_host.sh BUNDLE KIND SOURCE_DIR BUILD_DIR : the JUCE console host lists the buses and the
# parameters with their texts, enables the stereo sidechain, processes audio, reports a latency
# of 50 samples at 48 kHz and restores the state into a fresh instance. The host is built once
# into BUILD_DIR.
set -u
bundle=$1
kind=$2
src=$3
build=$4
here=$(dirname "$0")
"$here/require_host.sh" juce-modules-source libfreetype-dev libasound2-dev libx11-dev libxrandr-dev \
  libxinerama-dev libxcursor-dev libcurl4-openssl-dev || exit $?
host=$build/jhost_artefacts/Release/jhost
if [ ! -x "$host" ]; then
  # JUCE is built without the tree's options (no -Werror, no sanitizers) and only for this tool.
  env -u CFLAGS -u CXXFLAGS cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$build.log" 2>&1 &&
    cmake --build "$build" >>"$build.log" 2>&1 || { tail -30 "$build.log"; echo "FAIL: the JUCE host does not build"; exit 1; }
fi
[ -x "$host" ] || host=$(find "$build" -type f -name jhost -perm -u+x | head -1)
out=$(SETPARAM="${SETPARAM:-}" timeout 300 "$host" "$bundle" 0.5 2>&1)
echo "$out"
echo "--- checking the $kind module"
status=0
expect() {
  if printf '%s\n' "$out" | grep -Eq -- "$1"; then echo "ok: $1"; else echo "MISSING: $1"; status=1; fi
}
expect "^classes: 1$"
expect "name=KES-MOR vendor=VEK Plugin version=0.23.4"
expect "in  bus 0 '[^']*' ch=2 enabled=1 main=1"
expect "in  bus 1 'Sidechain' ch=[02] enabled=0 main=0"  # JUCE shows a disabled bus with 0 channels
expect "out bus 0 '[^']*' ch=2 enabled=1 main=1"
expect "enable sidechain: 1"
expect "mono sidechain accepted: 0"
expect "param '[^']+' = [0-9.]+ \([^)]+\)"
expect "ins=4 outs=2 latency=50 out rms ch0=0\.[0-9]*[1-9]"
expect "state bytes=[1-9]"
total=$(printf '%s\n' "$out" | sed -n 's/^restored params: \([0-9]*\) of \([0-9]*\) equal$/\1 \2/p')
if [ -n "$total" ] && [ "${total% *}" = "${total#* }" ] && [ "${total#* }" -gt 0 ]; then
  echo "ok: state restored ($total)"
else
  echo "MISSING: every parameter restored ($total)"; status=1
fi
exit $status
