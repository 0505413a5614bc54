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
# The real-terminal key test of `make test`: a virtual X display, real key
# events, xterm and st.
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xwininfo >/dev/null || need+=(x11-utils)
command -v xterm >/dev/null || need+=(xterm)
command -v stterm >/dev/null || need+=(stterm)
# xterm's and st's default fonts.
[ -d /usr/share/fonts/X11/misc ] || need+=(xfonts-base)
[ -e /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ] || need+=(fonts-dejavu-core)
# `make test-terminals`: the other emulators and multiplexers, with what
# they need to run without a desktop (a session bus for gnome-terminal,
# software OpenGL for kitty and alacritty).
if [ "${KV_NEED_TERMINALS:-0}" = 1 ]; then
  for t in rxvt-unicode:urxvt mlterm kitty alacritty xfce4-terminal gnome-terminal screen; do
    command -v "${t#*:}" >/dev/null || need+=("${t%%:*}")
  done
  command -v dbus-launch >/dev/null || need+=(dbus-x11)
  command -v dbus-daemon >/dev/null || need+=(dbus)
  dpkg -s libgl1-mesa-dri >/dev/null 2>&1 || need+=(libgl1-mesa-dri)
  dpkg -s libegl-mesa0 >/dev/null 2>&1 || need+=(libegl-mesa0)
  dpkg -s at-spi2-core >/dev/null 2>&1 || need+=(at-spi2-core)
fi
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
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }
if ! { apt_get update && apt_get install -y --no-install-recommends "${need[@]}"; }; then
  echo "Could not install; please run: apt-get install ${need[*]}" >&2; exit 1
fi
