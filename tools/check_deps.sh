#!/usr/bin/env bash
# Checks the build dependencies and installs the missing ones with apt-get.
set -euo pipefail
need=()
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v tmux >/dev/null || need+=(tmux)
[ -e /usr/include/ncursesw/ncurses.h ] || [ -e /usr/include/ncurses.h ] || need+=(libncurses-dev)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# The commands: JSON (header only) and CSV.
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -e /usr/include/csv.h ] || need+=(libcsv-dev)
if [ "${KV_NEED_CLANG:-0}" = 1 ]; then command -v clang++ >/dev/null || need+=(clang); fi
[ ${#need[@]} -eq 0 ] && exit 0
echo "Installing missing build dependencies: ${need[*]}"
if [ "$(id -u)" = 0 ]; then sudo=""; elif command -v sudo >/dev/null; then sudo="sudo"; else
  echo "Please install: apt-get install ${need[*]}" >&2; exit 1
fi
if ! { $sudo apt-get update && $sudo apt-get install -y "${need[@]}"; }; then
  echo "Could not install; please run: apt-get install ${need[*]}" >&2; exit 1
fi
