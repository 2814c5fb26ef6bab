#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Sourced by build.sh and test.sh; safe to run again.
set -euo pipefail

KESMOR_PACKAGES=(
  build-essential cmake ninja-build pkg-config git binutils file
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev libsndfile1-dev
  libimgui-dev libstb-dev libx11-dev libx11-xcb-dev libxext-dev libxtst-dev libgl-dev libcairo2-dev
  unicode-data clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool sox qtractor fonts-dejavu-core x11-apps imagemagick
)

kesmor_install_deps() {
  local missing=()
  local pkg
  for pkg in "${KESMOR_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
  fi
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
