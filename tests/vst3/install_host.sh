#!/bin/sh
# install_host.sh PACKAGE... : installs the Debian packages a host test needs, once.
# Exits 77 (the tests' skip code) with a message when they cannot be installed.
missing=""
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
echo "installing$missing"
if [ "$(id -u)" -ne 0 ] || ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >/dev/null 2>&1; then
  echo "SKIP: cannot install$missing"
  exit 77
fi
