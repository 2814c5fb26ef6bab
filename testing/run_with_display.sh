#!/bin/sh
# Runs a test program under a virtual X server; without one the program runs with no display,
# and its window tests skip.
if command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1; then
  exec xvfb-run -a -s '-screen 0 1600x900x24 -noreset' "$@"
fi
echo "Xvfb is not installed: the window tests skip" >&2
unset DISPLAY
exec "$@"
