#!/bin/sh
# Runs a test program under a virtual X server. Without one the test fails, unless
# KESMOR_ALLOW_MISSING_HOSTS=1 lets the program run with no display (its window tests skip).
if command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1; then
  exec xvfb-run -a -s '-screen 0 1600x900x24 -noreset' "$@"
fi
if [ "${KESMOR_ALLOW_MISSING_HOSTS:-}" != 1 ]; then
  echo "FAIL: Xvfb is not installed (the test command installs it; KESMOR_ALLOW_MISSING_HOSTS=1 lets the window tests skip)" >&2
  exit 1
fi
echo "Xvfb is not installed: the window tests skip" >&2
unset DISPLAY
exec "$@"
