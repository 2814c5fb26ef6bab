#!/usr/bin/env bash
# The Debian packages the build and the tests need, installed when missing. Sourced by
# build.sh (build packages only) and test.sh (build and test packages, once, before it builds);
# safe to run again. Tests themselves never install anything.
set -euo pipefail

# What building the tree needs: compilers, libraries, the tests' and benchmarks' frameworks,
# the Unicode database and fonts read at build time, npm for the fonts fetched at build time.
KESMOR_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config git binutils file
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev libsndfile1-dev
  libimgui-dev libstb-dev libx11-dev libx11-xcb-dev libxext-dev libxtst-dev libgl-dev libcairo2-dev
  unicode-data fonts-dejavu-core
)

# What the tests need besides: the fuzzer's compiler and runtime, the X server and tools of the
# window tests, sox, the real hosts (qtractor's scanner, Ardour, the JUCE sources and the
# libraries the JUCE hosts are built with), the screenshot and pointer tools of the GUI host, and
# perf for the editor CPU benchmark's profile (tools/bench/editor_cpu.sh with KESMOR_PERF=1).
KESMOR_TEST_PACKAGES=(
  clang libclang-rt-14-dev clang-format
  xvfb xauth x11-utils x11-apps xdotool imagemagick sox linux-perf
  qtractor ardour
  juce-modules-source libfreetype-dev libasound2-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libcurl4-openssl-dev
)

# kesmor_install_packages PACKAGE... : installs those of the packages that are missing.
kesmor_install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# kesmor_install_deps [build|test] : the build packages, and with "test" the test packages too.
# Without the test packages the host tests fail; with KESMOR_ALLOW_MISSING_HOSTS=1 a failed
# install of the test packages is only a warning, and the tests whose host is missing skip.
kesmor_install_deps() {
  local what=${1:-build}
  local build=("${KESMOR_BUILD_PACKAGES[@]}")
  if ! command -v npm >/dev/null 2>&1; then
    build+=(nodejs npm)
  fi
  kesmor_install_packages "${build[@]}"
  [ "$what" = test ] || return 0
  if ! kesmor_install_packages "${KESMOR_TEST_PACKAGES[@]}"; then
    if [ "${KESMOR_ALLOW_MISSING_HOSTS:-0}" = 1 ]; then
      echo "warning: the test packages could not all be installed; KESMOR_ALLOW_MISSING_HOSTS=1 lets their tests skip"
    else
      echo "error: the test packages could not all be installed (KESMOR_ALLOW_MISSING_HOSTS=1 lets their tests skip)"
      return 1
    fi
  fi
}
