#!/usr/bin/env bash
# Refreshes docs/editor.png, the README's picture of the editor. The GUI test
# gui_clap_front_panel opens the editor of the built KES-MOR.clap at 100 % scale in our CLAP test
# host under a virtual X server and saves its window as clap-panel.png; this script builds and
# runs that test and copies the screenshot. Usage: scripts/readme-picture.sh [BUILD_DIR]
# (default build/release, configured as a release tree when it does not exist yet).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target gui_clap_tests
shot=$build/tests/gui/screenshots/clap-panel.png
rm -f "$shot"
ctest --test-dir "$build" --output-on-failure -R '^gui_clap_front_panel$'
[ -f "$shot" ] || { echo "the test made no screenshot (is Xvfb installed? see scripts/deps.sh)" >&2; exit 1; }
mkdir -p docs
cp "$shot" docs/editor.png
echo "docs/editor.png refreshed from $shot"
