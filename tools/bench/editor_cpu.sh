#!/bin/sh
# editor_cpu.sh BUNDLE [SECONDS] [BUILD_DIR] : the CPU cost of an open, idle editor. Opens the
# product's VST3 bundle in the JUCE GUI host (tests/gui/juce-gui-host, built into BUILD_DIR on
# the first run) under a virtual X server with software OpenGL, lets the first frames pass, then
# prints the CPU seconds per second of wall time that the editor's window thread, the software
# renderer's rasteriser threads (Mesa's llvmpipe names them llvmpipe-N) and the whole host process
# used over SECONDS (default 10).
# A benchmark, not a test: it prints figures and checks nothing but that the editor opened.
#   tools/bench/editor_cpu.sh build/release/KES-MOR.vst3 10
# Set KESMOR_PERF=1 to record a perf profile of the host over the same time (perf.data in the
# working folder). Set KESMOR_NO_EDITOR=1 to measure the host alone: the plug-in loaded and an
# empty component of the editor's size in the host's window in place of the editor.
set -eu
bundle=$(realpath "$1")
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${3:-$root/build/juce-gui-host}

if [ -z "${KESMOR_BENCH_IN_X:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/deps.sh installs it)" >&2; exit 1; }
  export KESMOR_BENCH_IN_X=1 LIBGL_ALWAYS_SOFTWARE=1
  exec xvfb-run -a -s '-screen 0 1600x900x24 -noreset' "$0" "$bundle" "$seconds" "$build"
fi

host=$build/jgui_artefacts/Release/jgui
if [ ! -x "$host" ] || [ "$root/tests/gui/juce-gui-host/main.cpp" -nt "$host" ]; then
  echo "building the JUCE GUI host into $build (about 70 s)" >&2
  env -u CFLAGS -u CXXFLAGS cmake -S "$root/tests/gui/juce-gui-host" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release >"$build.log" 2>&1 && cmake --build "$build" >>"$build.log" 2>&1 ||
    { tail -30 "$build.log" >&2; echo "the JUCE GUI host does not build" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work"
log=$work/host.log
# the host quits by itself a while after the measurement
opened='^editor at '
if [ -n "${KESMOR_NO_EDITOR:-}" ]; then
  "$host" "$bundle" $(( (seconds + 6) * 1000 )) no-editor >"$log" 2>&1 &
  opened='^placeholder at '
else
  "$host" "$bundle" $(( (seconds + 6) * 1000 )) >"$log" 2>&1 &
fi
pid=$!
for _ in $(seq 100); do grep -q "$opened" "$log" && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
grep -q "$opened" "$log" || { cat "$log" >&2; echo "the host's window did not open" >&2; exit 1; }
sleep 2  # the install frame, the first frames and the host settle

# The window thread is the first one the window shell names "kesmor-window" (threads that the
# OpenGL driver starts from it inherit the name).
tid=
for t in $(ls /proc/$pid/task | sort -n); do
  [ "$(cat "/proc/$pid/task/$t/comm" 2>/dev/null)" = kesmor-window ] && { tid=$t; break; }
done
# (an older build names no thread: then only the process is measured)
[ -n "$tid" ] || [ -n "${KESMOR_NO_EDITOR:-}" ] ||
  echo "no thread named kesmor-window in the host: the window thread is not measured" >&2
task() { if [ -n "$tid" ]; then cat "/proc/$pid/task/$tid/$1"; else echo 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0; fi; }

# the rasteriser threads' utime + stime summed, and how many there are
raster() {
  n=0 sum=0
  for f in /proc/$pid/task/*/stat; do
    case "$(cat "${f%stat}comm" 2>/dev/null)" in llvmpipe-*) ;; *) continue ;; esac
    v=$(awk '{ print $14 + $15 }' "$f" 2>/dev/null) || continue
    n=$((n + 1)) sum=$((sum + v))
  done
  echo "$sum $n"
}

ticks=$(getconf CLK_TCK)
# utime + stime of a /proc stat line (fields 14 and 15; the name in field 2 has no blanks here)
cpu() { awk '{ print $14 + $15 }' "$1"; }
if [ -n "${KESMOR_PERF:-}" ]; then
  perf record -g -p "$pid" -o perf.data -- sleep "$seconds" >/dev/null 2>&1 &
  perf_pid=$!
fi
t0=$(date +%s.%N)
p0=$(cpu /proc/$pid/stat)
w0=$(task stat | awk '{ print $14 + $15 }')
s0=$(task schedstat | awk '{ print $1 }')
r0=$(raster)
sleep "$seconds"
t1=$(date +%s.%N)
p1=$(cpu /proc/$pid/stat)
w1=$(task stat | awk '{ print $14 + $15 }')
s1=$(task schedstat | awk '{ print $1 }')
r1=$(raster)
[ -z "${KESMOR_PERF:-}" ] || wait "$perf_pid" || true
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true

awk -v t0="$t0" -v t1="$t1" -v p0="$p0" -v p1="$p1" -v w0="$w0" -v w1="$w1" -v s0="$s0" -v s1="$s1" \
    -v r0="${r0% *}" -v r1="${r1% *}" -v rn="${r1#* }" -v hz="$ticks" -v alone="${KESMOR_NO_EDITOR:+1}" 'BEGIN {
  wall = t1 - t0
  printf "measured over %.1f s of wall time\n", wall
  if (!alone) {
    printf "window thread: %.3f CPU s per s (scheduler: %.3f)\n", (w1 - w0) / hz / wall, (s1 - s0) / 1e9 / wall
    printf "rasteriser threads: %.3f CPU s per s (%d threads)\n", (r1 - r0) / hz / wall, rn
  }
  printf "host process:  %.3f CPU s per s\n", (p1 - p0) / hz / wall
}'
