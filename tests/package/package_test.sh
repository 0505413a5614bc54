#!/usr/bin/env bash
# The built package: its contents by dpkg-deb -c, then extracted with
# dpkg-deb -x into a scratch directory and run from there.
#   package_test.sh OUT contents     the files, the link, --version, the man page
#   package_test.sh OUT terminal     the extracted program in tmux on a sample
#                                    board: its companion files are found
#   package_test.sh OUT key-script   a headless key script on a sample board
#                                    (exit 77, skipped, while --keys is missing)
#   package_test.sh OUT lintian      lintian: no error and no warning (exit 77,
#                                    skipped, without lintian)
#   package_test.sh OUT install BUILD  cmake --install of BUILD puts the same
#                                    files as the package, the program stripped
#                                    as the package holds it
set -u
out=$1 what=$2 make_sample=${3:-}
deb=$(ls "$out"/kedravon_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package in $out"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case $what in
contents)
  name=$(basename "$deb")
  [[ $name =~ ^kedravon_[0-9]+\.[0-9]+_[a-z0-9]+\.deb$ ]] || fail "package name $name"
  listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c"
  for want in ./usr/lib/kedravon/kedravon ./usr/lib/kedravon/KEDRAVON.FRM \
      ./usr/lib/kedravon/KEDRAVON.BIN ./usr/share/man/man1/kedravon.1.gz \
      ./usr/share/bash-completion/completions/kedravon; do
    grep -q " $want\$" <<<"$listing" || fail "$want is not in the package:
$listing"
  done
  grep -q ' ./usr/bin/kedravon -> \.\./lib/kedravon/kedravon$' <<<"$listing" ||
    fail "/usr/bin/kedravon is not a relative link:
$listing"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libncursesw6 libstdc++6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  dpkg-deb -x "$deb" "$scratch" || fail "dpkg-deb -x"
  [ -L "$scratch/usr/bin/kedravon" ] || fail "usr/bin/kedravon is no link"
  version=$("$scratch/usr/bin/kedravon" --version) || fail "kedravon --version failed"
  [ "$version" = "KEDRAVON $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
  zcat "$scratch/usr/share/man/man1/kedravon.1.gz" | groff -mandoc -ww -z 2>"$scratch/warn" ||
    fail "the packaged manual page does not render"
  [ ! -s "$scratch/warn" ] || fail "the packaged manual page: $(cat "$scratch/warn")"
  bash -n "$scratch/usr/share/bash-completion/completions/kedravon" || fail "completion syntax"
  echo "package contents: ok ($name)"
  ;;
terminal)
  command -v tmux >/dev/null || { echo "SKIPPED: no tmux"; exit 77; }
  dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x"
  board=$scratch/c
  "$make_sample" --count 40 --tree "$board" "$board/PCB/CNAMES.@@@" >/dev/null ||
    fail "make_sample"
  cp "$board/PCB/CNAMES.@@@" "$scratch/before"
  sock=$scratch/tmux.sock
  tm() { tmux -S "$sock" "$@"; }
  # The folder goes once the program in the pane (its session) has ended.
  stop_tmux() {
    local pane
    pane=$(tm display -p -t p '#{pane_pid}' 2>/dev/null)
    tm kill-server 2>/dev/null
    if [ -n "$pane" ]; then
      for _ in $(seq 300); do
        pgrep -s "$pane" >/dev/null || break
        sleep 0.1
      done
    fi
    rm -rf "$scratch"
  }
  trap stop_tmux EXIT
  tm -f /dev/null new-session -d -s p -x 80 -y 25 \
    "cd '$board/PCB' && env TERM=xterm-256color '$scratch/root/usr/bin/kedravon' \
       --drive 'C=$board' CNAMES.@@@; echo EXITED \$?; sleep 60"
  wait_for() {
    for _ in $(seq 150); do
      tm capture-pane -p -t p | grep -qF -- "$1" && return 0
      sleep 0.1
    done
    fail "the pane never showed '$1':
$(tm capture-pane -p -t p)"
  }
  wait_for "Conference     0"
  tm send-keys -t p C-k PPage
  wait_for "Conference    20"
  tm send-keys -t p Escape
  wait_for "Do you want to STOP editing?"
  tm send-keys -t p y
  wait_for "Do you want to save the changes?"
  tm send-keys -t p n
  wait_for "EXITED 0"
  cmp -s "$scratch/before" "$board/PCB/CNAMES.@@@" || fail "the conference file changed"
  echo "packaged program in a terminal: ok"
  ;;
key-script)
  dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x"
  bin=$scratch/root/usr/bin/kedravon
  if ! "$bin" --help 2>/dev/null | grep -q -- '--keys'; then
    echo "SKIPPED: this kedravon has no --keys option yet (key scripts are not built)"
    exit 77
  fi
  board=$scratch/c
  "$make_sample" --count 40 --tree "$board" "$board/PCB/CNAMES.@@@" >/dev/null ||
    fail "make_sample"
  cp "$board/PCB/CNAMES.@@@" "$scratch/before"
  cat >"$scratch/edit.keys" <<'KEYS'
# conference 1, its name's first two letters overwritten, then saved
@expect "Conference Name"
PgUp
"XY"
Escape
@expect "Do you want to STOP editing?"
y
@expect "Do you want to save the changes?"
y
KEYS
  (cd "$board/PCB" && env -u TERM "$bin" --keys "$scratch/edit.keys" --drive "C=$board" \
      CNAMES.@@@ </dev/null >"$scratch/dump" 2>"$scratch/err")
  status=$?
  [ $status -eq 0 ] || fail "the key script ended with status $status: $(cat "$scratch/err")"
  ! cmp -s "$scratch/before" "$board/PCB/CNAMES.@@@" || fail "the conference file is unchanged"
  [ ! -e "$board/PCB/CNAMES.TMP" ] || fail "the work file is left"
  grep -q $'^XY' "$board/PCB/CNAMES" || fail "the text form lacks the new name"
  echo "packaged key script: ok"
  ;;
lintian)
  command -v lintian >/dev/null || { echo "SKIPPED: no lintian"; exit 77; }
  tags=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges')
  grep -E '^[EW]: ' <<<"$tags" && fail "lintian reports errors or warnings"
  echo "lintian: ok"
  ;;
install)
  build=$3
  env -u CMAKE_INSTALL_DO_STRIP DESTDIR="$scratch/installed" cmake --install "$build" --prefix /usr \
    >/dev/null || fail "cmake --install"
  dpkg-deb -x "$deb" "$scratch/package" || fail "dpkg-deb -x"
  files() { (cd "$1" && find . \( -type f -o -type l \) | sort); }
  [ "$(files "$scratch/installed")" = "$(files "$scratch/package")" ] ||
    fail "cmake --install and the package hold other files:
$(diff <(files "$scratch/installed") <(files "$scratch/package"))"
  while IFS= read -r f; do
    if [ -L "$scratch/package/$f" ]; then
      [ "$(readlink "$scratch/installed/$f")" = "$(readlink "$scratch/package/$f")" ] ||
        fail "$f links elsewhere"
    else
      cmp -s "$scratch/installed/$f" "$scratch/package/$f" || fail "$f differs from the package's"
    fi
  done < <(files "$scratch/package")
  echo "cmake --install: the package's files"
  ;;
*)
  fail "unknown part $what"
  ;;
esac
