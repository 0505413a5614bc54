#!/usr/bin/env bash
# The real-terminal key test finds what it is there to find: a README that
# says xterm keeps a key it passes, a README without xterm's row, and a
# probe that dies at once all fail the run (in bounded time, naming the
# fault); two runs at once take a display each and both pass. Skipped
# where xterm or an X server cannot be had.
#   terminals_test.sh SOURCE_DIR KEYPROBE
set -uo pipefail
src=$1
probe=$2
harness=$src/tools/terminals/test_terminals.sh
for tool in Xvfb xdotool xwininfo xterm; do
  command -v $tool >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-terminals-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The runs that fail on purpose keep their logs: here.
export TMPDIR=$work
fails=0
# Runs the harness on xterm with a README made by the sed script $2 and a
# probe $3; the run must fail and print $4.
expect_fault() {
  local what=$1 edit=$2 use_probe=$3 want=$4 out rc
  sed "$edit" "$src/README.md" >"$work/README.md"
  out=$(timeout 120 bash "$harness" --skip-missing --probe "$use_probe" --readme "$work/README.md" xterm 2>&1)
  rc=$?
  if [ $rc = 77 ]; then
    echo "SKIPPED: $out"
    exit 77
  fi
  if [ $rc != 1 ] || ! grep -qF -- "$want" <<<"$out"; then
    echo "FAIL: $what: exit $rc, wanted 1 and \"$want\" in:"
    echo "$out"
    fails=1
  else
    echo "ok: $what"
  fi
}
expect_fault "a key said kept that arrives" 's/^| `xterm` 379 | nothing |/| `xterm` 379 | F1, Ctrl-Home as Home |/' \
  "$probe" "WRONG: xterm F1: arrives, the README says kept"
expect_fault "the same for a key said to come as another" 's/^| `xterm` 379 | nothing |/| `xterm` 379 | Ctrl-Home as Home |/' \
  "$probe" "WRONG: xterm Ctrl-Home: arrives, the README says kept"
expect_fault "no row for xterm" '/^| `xterm` 379 /d' "$probe" 'no row for `xterm`'
# A probe that writes its READY line and ends at once.
printf '#!/bin/sh\necho READY >>"$2"\n' >"$work/dead_probe"
chmod +x "$work/dead_probe"
expect_fault "a probe that dies" 's/x/x/' "$work/dead_probe" "xterm: FAILED"
# Two runs at once: each takes a display of its own.
for i in 1 2; do
  timeout 120 bash "$harness" --probe "$probe" --readme "$src/README.md" xterm >"$work/run$i" 2>&1 &
done
both=0
for i in 1 2; do wait -n || both=1; done
if [ $both = 0 ]; then
  echo "ok: two runs at once"
else
  echo "FAIL: two runs at once:"
  cat "$work/run1" "$work/run2"
  fails=1
fi
exit $fails
