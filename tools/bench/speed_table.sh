#!/bin/sh
# speed_table.sh [BUILD_DIR] [REPETITIONS] : the whole chain's share of one core (seconds of
# processing per second of audio, both channels, 512-sample blocks, medians of the repetitions)
# at 44.1/48/96/192 kHz with oversampling OFF, 2x and 4x, printed as the README's table: once
# with both channels on the calling thread, once with channel 1 on the second-channel worker
# (there the figure is the calling thread's wall time per second of audio).
set -eu
build=${1:-build/release}
reps=${2:-5}
bench=$build/tools/bench/kesmor-bench-channel
[ -x "$bench" ] || { echo "no $bench: build the release tree first (./scripts/build.sh)" >&2; exit 1; }
out=$("$bench" --benchmark_filter='BM_ChainBothChannels' --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median')
printf '%s\n' "$out" | awk '
  {
    split($1, part, "/"); kind = part[1]; sub(/^fs:/, "", part[2]); sub(/^os:/, "", part[3]); sub(/_median$/, "", part[3])
    for (i = 2; i <= NF; ++i) if ($i ~ /^realtime_factor=/) { v = $i; sub(/^realtime_factor=/, "", v); sub(/s$/, "", v) }
    key = kind SUBSEP part[2] SUBSEP part[3]; value[key] = v
  }
  END {
    split("44100 48000 96000 192000", rates, " "); split("OFF 2x 4x", names, " ")
    print "| rate | one thread: OFF | 2x | 4x | with the worker: OFF | 2x | 4x |"
    print "|---|---|---|---|---|---|---|"
    for (r = 1; r <= 4; ++r) {
      line = sprintf("| %.1f kHz |", rates[r] / 1000)
      for (w = 0; w < 2; ++w) {
        kind = w ? "BM_ChainBothChannelsWorker" : "BM_ChainBothChannels"
        for (o = 0; o < 3; ++o) line = line sprintf(" %.2f |", value[kind, rates[r], o])
      }
      print line
    }
  }'
