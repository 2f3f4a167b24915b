#!/usr/bin/env bash
# Runs the TARNWICK benchmark programs (bench/tarnwick/*.l) alone, several runs each, checks
# their output and prints the median wall time of each, with the cost per user-function call
# for fib and tak (call counts from bench/native_bench, which counts them in C++).
#
# usage: bench/run.sh [-n RUNS] [PROGRAM...]
#   -n RUNS   runs per program (default 5, or $RUNS)
#   PROGRAM   names from bench/tarnwick without .l (default: all)
# Environment: TARNWICK_BUILD_DIR (default build-bench beside bench/), built in Release
# mode when missing. Exits non-zero when any program's output was wrong.
set -uo pipefail
BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$BENCH_DIR/common.sh"

runs="${RUNS:-5}"
programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) [ $# -ge 2 ] || die "-n needs a number"; runs="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) programs+=("$1"); shift ;;
  esac
done
check_selection

build_tarnwick
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# User-function calls made by the fib and tak programs, counted by the native twins.
declare -A calls=()
while read -r name _ _ _ count _; do
  calls[$name]="$count"
done < <("$NATIVE_BIN" 1)

failed=0
printf '%-12s %9s %9s %9s %12s\n' program median min max "ns/call"
for program in "${programs[@]}"; do
  tarnwick_expected "$program" "$work/expected"
  times=()
  ok=1
  for ((run = 1; run <= runs; run++)); do
    run_checked "$work" "$work/expected" "$work/output" "${TARNWICK_CMD[@]}" "$BENCH_DIR/tarnwick/$program.l"
    times+=("$RUN_US")
    if [ "$RUN_OK" != 1 ]; then
      ok=0
      cp "$work/output" "$work/wrong-output"
    fi
  done
  median="$(median_us "${times[@]}")"
  mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
  per_call="-"
  if [ -n "${calls[$program]:-}" ]; then
    per_call="$(awk -v us="$median" -v n="${calls[$program]}" 'BEGIN { printf "%.1f", us * 1000 / n }')"
  fi
  mark=""
  [ "$ok" = 1 ] || mark="  WRONG OUTPUT"
  printf '%-12s %9s %9s %9s %12s%s\n' "$program" "$(seconds "$median")" "$(seconds "${sorted[0]}")" \
    "$(seconds "${sorted[${#sorted[@]} - 1]}")" "$per_call" "$mark"
  if [ "$ok" != 1 ]; then
    failed=1
    echo "--- expected" >&2
    cat "$work/expected" >&2
    echo "--- got" >&2
    cat "$work/wrong-output" >&2
  fi
done
echo "(seconds of wall time per run, median of $runs; ns/call counts user-function calls)"
exit "$failed"
