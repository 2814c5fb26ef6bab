#!/usr/bin/env bash
# Builds the fuzz targets of the preset library and the host-state reader with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for a bounded time.
#
#   plugin/src/lib/fuzz/run.sh <seconds per target> [build folder]
#
# The build folder defaults to build/fuzz under the repository. Each target starts from a corpus
# seeded with the test data; the corpus grows in the build folder between runs. Exits non-zero
# when a target finds a crash, a hang or a sanitizer report.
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
       -I "$lib/include" -I "$lib/presets" -I "$lib/params" -I "$repo/common/include"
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

run_target() {  # name seed-folder...
  local name=$1
  shift
  local corpus="$out/corpus-$name"
  mkdir -p "$corpus"
  for seeds in "$@"; do cp -f "$seeds"/* "$corpus"/; done
  echo "== fuzzing $name for $seconds s"
  (cd "$out" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "./$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
     -print_final_stats=1 "$corpus")
}

build_target preset_reader_fuzz
build_target host_state_fuzz
run_target preset_reader_fuzz "$lib/tests/data/presets"
run_target host_state_fuzz "$here/seeds/host_state"
echo "fuzzing: no findings"
