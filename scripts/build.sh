#!/usr/bin/env bash
# Installs what is missing, builds everything (release) and installs the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kesmor_install_deps

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
