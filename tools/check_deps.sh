#!/usr/bin/env bash
# Checks the build dependencies and installs the missing ones with apt-get.
set -euo pipefail
need=()
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v tmux >/dev/null || need+=(tmux)
# The end-to-end test of a lone Esc under GNU screen.
command -v screen >/dev/null || need+=(screen)
[ -e /usr/include/ncursesw/ncurses.h ] || [ -e /usr/include/ncurses.h ] || need+=(libncurses-dev)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The terminal entries the key and colour tests read (st, alacritty, linux-16color).
[ -e /usr/share/terminfo/s/st-256color ] || need+=(ncurses-term)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# The commands: simdjson for the JSON import, libcsv; nlohmann-json (header
# only) for the tests and benchmarks that read the JSON export.
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -e /usr/include/simdjson.h ] || need+=(libsimdjson-dev)
[ -e /usr/include/csv.h ] || need+=(libcsv-dev)
# The manual page test (groff), the Debian package (dpkg-deb, and
# dpkg-shlibdeps with file for the runtime dependencies).
command -v groff >/dev/null || need+=(groff-base)
command -v gzip >/dev/null || need+=(gzip)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
# The package tests' lint of the manual page and of the package.
command -v mandoc >/dev/null || need+=(mandoc)
command -v lintian >/dev/null || need+=(lintian)
# libFuzzer's runtime is only a recommendation of clang: name it.
if [ "${KV_NEED_CLANG:-0}" = 1 ]; then
  command -v clang++ >/dev/null || need+=(clang)
  dpkg -s libclang-rt-dev >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi
[ ${#need[@]} -eq 0 ] && exit 0
echo "Installing missing build dependencies: ${need[*]}"
if [ "$(id -u)" = 0 ]; then sudo=""; elif command -v sudo >/dev/null; then sudo="sudo"; else
  echo "Please install: apt-get install ${need[*]}" >&2; exit 1
fi
# No recommended extras (image libraries and the like), and no debconf
# question that would stop an unattended set-up.
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
if ! { apt_get update && apt_get install -y --no-install-recommends "${need[@]}"; }; then
  echo "Could not install; please run: apt-get install ${need[*]}" >&2; exit 1
fi
