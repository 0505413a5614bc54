#!/usr/bin/env bash
# Runs every fuzz target the fuzz build made, one after another, each for
# SECONDS on JOBS parallel jobs (-jobs=JOBS -workers=JOBS when JOBS > 1),
# and prints the inputs run, the rate and the coverage of each.
#
#   fuzz/run.sh [SECONDS] [JOBS]
#   FUZZ_TARGETS="fuzz_conference_load fuzz_key_decoder"  only these
#   FUZZ_FLAGS="-entropic=1"                              more libFuzzer flags
#
# The runs use the classic schedule (-entropic=0): the entropic one keeps a
# frequency for every feature each input touches, which costs these targets
# more than their readers do (it halves the inputs run). FUZZ_FLAGS comes
# later on the line, so it can turn it back on.
#
# Seeds come from fuzz/corpus/<target>/ (read only); what a run finds goes
# to build/fuzz/corpus/<target>/, so the next run goes on from there.
# Crashes, leaks and timeouts are kept under build/fuzz/crashes/<target>/,
# the logs under build/fuzz/logs/<target>/. The status is 1 when any
# target left a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=${1:-60}
jobs=${2:-1}
bin=$top/build/fuzz/fuzz
[ -d "$bin" ] || { echo "fuzz-run: no fuzz build (run make fuzz)" >&2; exit 2; }

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for t in $FUZZ_TARGETS; do targets+=("$bin/${t#$bin/}"); done
else
  for t in "$bin"/fuzz_*; do [ -x "$t" ] && [ -f "$t" ] && targets+=("$t"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz-run: no targets in $bin" >&2; exit 2; }

# The first existing path of the candidates.
first_of() {
  for p in "$@"; do [ -e "$p" ] && { echo "$p"; return; }; done
  echo ""
}

printf '%-24s %7s %5s %13s %12s %7s %8s %7s %s\n' target seconds jobs inputs "per job/s" cov ft corpus findings
found=0
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  short=${name#fuzz_}
  [ -x "$exe" ] || { echo "fuzz-run: $exe is not built" >&2; found=1; continue; }
  seeds=$(first_of "$top/fuzz/corpus/$name" "$top/fuzz/corpus/$short")
  dict=$(first_of "$top/fuzz/dict/$name.dict" "$top/fuzz/dict/$short.dict" "$top/fuzz/$short.dict")
  corpus=$top/build/fuzz/corpus/$name
  crashes=$top/build/fuzz/crashes/$name
  logs=$top/build/fuzz/logs/$name
  mkdir -p "$corpus" "$crashes"
  rm -rf "$logs" && mkdir -p "$logs"
  flags=(-max_total_time="$seconds" -print_final_stats=1 -timeout=25 -entropic=0
    -artifact_prefix="$crashes/")
  [ -n "$dict" ] && flags+=(-dict="$dict")
  # shellcheck disable=SC2206
  [ -n "${FUZZ_FLAGS:-}" ] && flags+=($FUZZ_FLAGS)
  dirs=("$corpus")
  [ -n "$seeds" ] && dirs+=("$seeds")
  before=$(find "$crashes" -type f | wc -l)
  (
    cd "$logs"
    if [ "$jobs" -gt 1 ]; then
      "$exe" "${flags[@]}" -jobs="$jobs" -workers="$jobs" "${dirs[@]}" >run.log 2>&1 || true
    else
      "$exe" "${flags[@]}" "${dirs[@]}" >fuzz-0.log 2>&1 || true
    fi
  )
  inputs=$(cat "$logs"/fuzz-*.log 2>/dev/null |
    awk '/stat::number_of_executed_units/ {n += $2} END {print n + 0}')
  # Coverage of everything the target has now: one pass over its corpus.
  inited=$("$exe" -runs=0 "${dirs[@]}" 2>&1 | grep -m1 'INITED' || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$inited")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$inited")
  units=$(find "$corpus" -type f | wc -l)
  after=$(find "$crashes" -type f | wc -l)
  new=$((after - before))
  [ "$new" -gt 0 ] && found=1
  rate=$((inputs / (seconds * jobs > 0 ? seconds * jobs : 1)))
  printf '%-24s %7s %5s %13s %12s %7s %8s %7s %s\n' "$name" "$seconds" "$jobs" "$inputs" "$rate" \
    "${cov:-?}" "${ft:-?}" "$units" "$new"
done
[ "$found" -eq 0 ] || echo "fuzz-run: findings under build/fuzz/crashes/ (logs under build/fuzz/logs/)"
exit "$found"
