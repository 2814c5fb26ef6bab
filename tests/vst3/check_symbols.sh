#!/bin/sh
# check_symbols.sh MODULE [static|shared] : the module exports exactly ModuleEntry,
# GetPluginFactory and ModuleExit, and (static, the default) needs no shared C++ runtime.
set -eu
so=$1
runtime=${2:-static}
exports=$(readelf --dyn-syms --wide "$so" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "" {print $8}' | sed 's/@.*//' | sort -u)
expected=$(printf 'GetPluginFactory\nModuleEntry\nModuleExit\n')
if [ "$exports" != "$expected" ]; then
  echo "unexpected exports:"; echo "$exports"; exit 1
fi
if [ "$runtime" = static ] && readelf -d "$so" | grep -Eq 'NEEDED.*(libstdc\+\+|libgcc_s)'; then
  echo "the module needs a shared C++ runtime"; readelf -d "$so" | grep NEEDED; exit 1
fi
echo "exports: $(echo $exports)"
