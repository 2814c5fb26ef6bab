#!/bin/sh
# require_host.sh PACKAGE... : checks that the Debian packages of a host test are installed
# (scripts/test.sh installs them before it builds; a test never installs anything). When one
# is missing the test fails, or skips (exit 77) when KESMOR_ALLOW_MISSING_HOSTS=1 allows it.
missing=""
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
if [ "${KESMOR_ALLOW_MISSING_HOSTS:-0}" = 1 ]; then
  echo "SKIP: not installed:$missing (KESMOR_ALLOW_MISSING_HOSTS=1)"
  exit 77
fi
echo "FAIL: not installed:$missing (scripts/test.sh installs it; KESMOR_ALLOW_MISSING_HOSTS=1 lets this test skip)"
exit 1
