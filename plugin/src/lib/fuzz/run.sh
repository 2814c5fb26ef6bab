#!/usr/bin/env bash
# Builds the fuzz targets of the preset library and the host-state reader with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for a bounded time.
#
#   plugin/src/lib/fuzz/run.sh <seconds per target> [build folder]
#
# The build folder defaults to build/fuzz under the repository. Each target starts from a corpus
# seeded with the test data; the corpus grows in the build folder between runs. The host-state
# reader gets a second, shorter run with long inputs (up to 1 MiB) that starts from deeply
# nested seeds made here, inside the same time. Exits non-zero when a target finds a crash, a
# hang or a sanitizer report.
set -euo pipefail

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <seconds per target> [build folder]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
lib=$(cd "$here/.." && pwd)
repo=$(cd "$lib/../../.." && pwd)
out=${2:-$repo/build/fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)
unicode=${KESMOR_UNICODE_DATA_DIR:-/usr/share/unicode}
cxx=${CLANGXX:-clang++}

# The Unicode tables, generated the same way as in the CMake build.
"$cxx" -std=c++20 -O1 -o "$out/unicode_table_generator" "$lib/presets/generator/unicode_tables.cpp"
"$out/unicode_table_generator" "$unicode/UnicodeData.txt" "$unicode/SpecialCasing.txt" \
  "$unicode/PropList.txt" "$unicode/DerivedCoreProperties.txt" "$out/unicode_tables.cpp"

# The version header, generated from the project's version as CMake does.
version=$(sed -n 's/^project(kesmor VERSION \([0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")
mkdir -p "$out/generated/kesmor"
sed "s/@PROJECT_VERSION@/$version/" "$repo/cmake/version.hpp.in" > "$out/generated/kesmor/version.hpp"

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -ffp-contract=off
       -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I "$lib/params/include" -I "$lib/presets/include" -I "$lib/presets" -I "$lib/params" -I "$repo/common/include"
       -I "$repo/preamp/include" -I "$repo/compressor/include" -I "$out/generated")
sources=("$lib"/presets/*.cpp "$lib"/params/*.cpp "$out/unicode_tables.cpp")

# The libraries' sources are compiled once, instrumented for coverage, and linked into both targets.
mkdir -p "$out/obj"
objects=()
pids=()
for source in "${sources[@]}"; do
  object="$out/obj/$(basename "$(dirname "$source")")_$(basename "$source" .cpp).o"
  objects+=("$object")
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c -o "$object" "$source" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

build_target() {  # name
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -o "$out/$1" "$here/$1.cpp" "${objects[@]}"
}

run_target() {  # name seconds max-len seed-folder...
  local name=$1 time=$2 max_len=$3
  shift 3
  local corpus="$out/corpus-$name"
  mkdir -p "$corpus"
  for seeds in "$@"; do cp -f "$seeds"/* "$corpus"/; done
  echo "== fuzzing $name for $time s, inputs up to $max_len bytes"
  (cd "$out" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "./$name" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
     -print_final_stats=1 "$corpus")
}

# Seeds far longer than the usual inputs: 300000 levels of nesting, closed and left open, in the
# record and inside its editor-state text.
make_deep_seeds() {  # folder
  local levels=300000 open close
  mkdir -p "$1"
  open=$(head -c "$levels" /dev/zero | tr '\0' '[')
  close=$(head -c "$levels" /dev/zero | tr '\0' ']')
  printf '{"version":"0.23.4","params":{},"fields":{},"x":%s%s}' "$open" "$close" > "$1/deep-closed.json"
  printf '{"version":"0.23.4","params":{},"fields":{},"x":%s' "$open" > "$1/deep-open.json"
  printf '{"version":"0.23.4","params":{},"fields":{"editor-state":"{\\"size\\":%s%s}"}}' "$open" "$close" \
    > "$1/deep-editor-state-closed.json"
  printf '{"version":"0.23.4","params":{},"fields":{"editor-state":"%s"}}' "$open" > "$1/deep-editor-state-open.json"
}

build_target preset_reader_fuzz
build_target host_state_fuzz
make_deep_seeds "$out/seeds-deep"
long_seconds=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
run_target preset_reader_fuzz "$seconds" 65536 "$lib/tests/data/presets"
run_target host_state_fuzz "$(( seconds > long_seconds ? seconds - long_seconds : 1 ))" 65536 "$here/seeds/host_state"
run_target host_state_fuzz "$long_seconds" 1048576 "$out/seeds-deep"
echo "fuzzing: no findings"
