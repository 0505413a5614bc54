#!/usr/bin/env bash
# Builds the Debian package from the build tree into OUT (the setup of the
# package tests): build_package.sh BUILD-DIR OUT
set -eu
build=$1 out=$2
rm -rf "$out" && mkdir -p "$out"
cd "$build"
cpack --config CPackConfig.cmake -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
ls "$out"/kedravon_*.deb
