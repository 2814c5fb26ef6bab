#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is laid out as .clang-format says (the test
# command runs it). With --fix it rewrites the files instead. The compressor's generated plans
# are left as their generator writes them.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
else
  files=$(find . -path ./build -prune -o -path ./node_modules -prune -o \
    \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print)
fi
files=$(printf '%s\n' "$files" | grep -v 'schur_plans_generated\.cpp$')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\n' "$files" | xargs clang-format -i
else
  printf '%s\n' "$files" | xargs clang-format --dry-run --Werror
fi
