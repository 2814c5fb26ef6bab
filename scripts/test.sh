#!/usr/bin/env bash
# Builds the project and runs the whole test suite: the release tree (with the four CPU-level
# plug-in builds embedded in the module), the address/undefined-behaviour sanitizer tree, the
# thread sanitizer tree for the threaded paths, a clang build of the tree, and the bounded fuzz
# runs, after a check of the sources' layout against .clang-format. Every build here treats
# compiler warnings as errors (KESMOR_WERROR).
# First it installs every package the build and the tests need (the real hosts included), once:
# a test whose host is missing fails, unless KESMOR_ALLOW_MISSING_HOSTS=1 lets it skip.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kesmor_install_deps test

jobs=$(nproc)
failed=()

stage() { echo; echo "== $*"; }

stage "source layout (clang-format)"
scripts/check-format.sh || failed+=(format)

stage "release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESMOR_LOADER_PLUGIN_BUILDS=ON -DKESMOR_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" || failed+=(release)

stage "address and undefined-behaviour sanitizer build"
# The render tool and its tests are in the sanitizer trees; the benchmarks are not.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESMOR_SANITIZE=ON -DKESMOR_TOOLS=ON -DKESMOR_BENCHMARKS=OFF \
  -DKESMOR_WERROR=ON
cmake --build build/asan -j "$jobs"
# The real hosts (Ardour's scanner, the JUCE host) cannot load a sanitized module: they run in
# the release stage. The window tests run here without leak checking, because the system's
# OpenGL driver keeps allocations of its own after it is unloaded.
gui_tests='^(window|editor_window|gui_.*)$'
host_tests='^(vst3_ardour_.*|vst3_juce_host)$'
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -E "$gui_tests|$host_tests" || failed+=(asan)
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -R "$gui_tests" || failed+=(asan-gui)

stage "thread sanitizer build (threaded paths)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMOR_TSAN=ON -DKESMOR_TOOLS=ON -DKESMOR_BENCHMARKS=OFF \
  -DKESMOR_WERROR=ON
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
  -R "^(framework|plugin_core|clap_host|window|gui_framework|vst3_host|render)$" || failed+=(tsan)

stage "clang build"
# The product built by the other compiler too (build only): its own tree, without the four
# embedded CPU-level builds.
cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKESMOR_WERROR=ON -DKESMOR_BENCHMARKS=OFF
cmake --build build/clang -j "$jobs" || failed+=(clang)

if [ -x plugin/src/lib/fuzz/run.sh ]; then
  stage "fuzzing the preset and host-state readers"
  plugin/src/lib/fuzz/run.sh 30 build/fuzz || failed+=(fuzz)
fi

echo
if [ "${#failed[@]}" -ne 0 ]; then
  echo "FAILED stages: ${failed[*]}"
  exit 1
fi
echo "all stages passed"
