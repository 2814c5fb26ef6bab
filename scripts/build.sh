#!/usr/bin/env bash
# Installs what the build needs and is missing (no test hosts), builds everything (release, with the four CPU-level plug-in builds
# stored in the VST3 module) and installs the plug-in for the current user:
#   ~/.vst3/KES-MOR.vst3   the VST3 module
#   ~/.clap/KES-MOR.clap   the plug-in build for CLAP hosts (this tree's CPU level, baseline x86-64)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kesmor_install_deps build

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESMOR_LOADER_PLUGIN_BUILDS=ON
cmake --build build/release -j "$jobs"

bundle=build/release/KES-MOR.vst3
clap=build/release/plugin/build/KES-MOR.clap
mkdir -p "$HOME/.vst3" "$HOME/.clap"
rm -rf "$HOME/.vst3/KES-MOR.vst3"
cp -R "$bundle" "$HOME/.vst3/"
cp "$clap" "$HOME/.clap/KES-MOR.clap"
echo "installed $HOME/.vst3/KES-MOR.vst3 and $HOME/.clap/KES-MOR.clap"
