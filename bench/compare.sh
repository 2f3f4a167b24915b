#!/usr/bin/env bash
# Runs every benchmark program on TARNWICK, newLISP and PicoLisp side by side, checks each
# output, and prints the median wall time per program per system with the ratios
# TARNWICK/newLISP and TARNWICK/PicoLisp, and TARNWICK's ratio to native C++ for fib and tak.
#
# usage: bench/compare.sh [-n RUNS] [--no-install] [PROGRAM...]
#   -n RUNS        runs per program and system (default 5, or $RUNS); the systems
#                  alternate run by run
#   --no-install   do not install a missing peer with apt-get; its column shows "-"
#   PROGRAM        names from bench/tarnwick without .l (default: all)
# Environment: TARNWICK_BUILD_DIR (default build-bench beside bench/), built in Release
# mode when missing. Exits non-zero when any program's output was wrong.
set -uo pipefail
BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$BENCH_DIR/common.sh"

runs="${RUNS:-5}"
install=1
programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) [ $# -ge 2 ] || die "-n needs a number"; runs="$2"; shift 2 ;;
    --no-install) install=0; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) programs+=("$1"); shift ;;
  esac
done
check_selection

# Installs the peers from the distribution when they are missing (Debian package names).
install_peers() {
  local missing=()
  command -v newlisp >/dev/null || missing+=(newlisp)
  command -v picolisp >/dev/null || missing+=(picolisp)
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$install" = 0 ] || ! command -v apt-get >/dev/null; then
    echo "not installed: ${missing[*]} (skipped)" >&2
    return 0
  fi
  echo "installing ${missing[*]} ..." >&2
  local sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y "${missing[@]}" >/dev/null 2>&1 ||
    echo "apt-get could not install ${missing[*]} (skipped)" >&2
}

build_tarnwick
install_peers

systems=(tarnwick)
command -v newlisp >/dev/null && systems+=(newlisp)
command -v picolisp >/dev/null && systems+=(picolisp)

# PicoLisp runs with its base library, as its own launcher would load it.
picolisp_lib=()
for candidate in /usr/lib/picolisp/lib.l /usr/share/picolisp/lib.l; do
  [ -f "$candidate" ] && picolisp_lib=("$candidate") && break
done

# command_for SYSTEM PROGRAM — sets CMD to the command line running PROGRAM on SYSTEM.
command_for() {
  case "$1" in
    tarnwick) CMD=("${TARNWICK_CMD[@]}" "$BENCH_DIR/tarnwick/$2.l") ;;
    newlisp) CMD=(newlisp -n "$BENCH_DIR/newlisp/$2.lsp") ;;
    picolisp) CMD=(picolisp "${picolisp_lib[@]}" "$BENCH_DIR/picolisp/$2.l") ;;
  esac
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A median=() wrong=()
failed=0
echo "runs per program and system: $runs" >&2
for program in "${programs[@]}"; do
  tarnwick_expected "$program" "$work/expected-tarnwick"
  cp "$BENCH_DIR/expected/$program.out" "$work/expected-peer"
  declare -A times=()
  for ((run = 1; run <= runs; run++)); do
    for system in "${systems[@]}"; do
      expected="$work/expected-peer"
      [ "$system" = tarnwick ] && expected="$work/expected-tarnwick"
      [ -f "$BENCH_DIR/$system/$program.l" ] || [ -f "$BENCH_DIR/$system/$program.lsp" ] || continue
      command_for "$system" "$program"
      run_checked "$work" "$expected" "$work/output" "${CMD[@]}"
      times[$system]="${times[$system]:-} $RUN_US"
      if [ "$RUN_OK" != 1 ] && [ -z "${wrong[$program/$system]:-}" ]; then
        wrong[$program/$system]=1
        failed=1
        {
          echo "WRONG OUTPUT: $program on $system"
          echo "--- expected"; cat "$expected"
          echo "--- got"; cat "$work/output"; cat "$work/output.err"
        } >&2
      fi
    done
  done
  for system in "${systems[@]}"; do
    [ -n "${times[$system]:-}" ] || continue
    # shellcheck disable=SC2086
    median[$program/$system]="$(median_us ${times[$system]})"
  done
  unset times
  echo "  $program done" >&2
done

# The native floor for fib and tak.
declare -A native=()
while read -r name _ _ _ _ _ secs _; do
  native[$name]="$(awk -v s="$secs" 'BEGIN { printf "%d", s * 1e6 }')"
done < <("$NATIVE_BIN" "$runs")

cell() {
  local program="$1" system="$2"
  local us="${median[$program/$system]:-}"
  if [ -z "$us" ]; then
    echo "-"
  elif [ -n "${wrong[$program/$system]:-}" ]; then
    echo "WRONG"
  else
    seconds "$us"
  fi
}

echo
printf '%-12s %9s %9s %9s %10s %10s %10s\n' program TARNWICK newLISP PicoLisp "T/newLISP" "T/PicoLisp" "T/native"
logs_n=""
logs_p=""
for program in "${programs[@]}"; do
  # A wrong output has no ratio: its time measured something else.
  t="" n="" p=""
  [ -n "${wrong[$program/tarnwick]:-}" ] || t="${median[$program/tarnwick]:-}"
  [ -n "${wrong[$program/newlisp]:-}" ] || n="${median[$program/newlisp]:-}"
  [ -n "${wrong[$program/picolisp]:-}" ] || p="${median[$program/picolisp]:-}"
  rn="$(ratio "$t" "$n")"
  rp="$(ratio "$t" "$p")"
  rc="$(ratio "$t" "${native[$program]:-}")"
  [ "$rn" = - ] || logs_n+=" $rn"
  [ "$rp" = - ] || logs_p+=" $rp"
  printf '%-12s %9s %9s %9s %10s %10s %10s\n' "$program" "$(cell "$program" tarnwick)" \
    "$(cell "$program" newlisp)" "$(cell "$program" picolisp)" "$rn" "$rp" "$rc"
done
geomean() {
  [ -n "$1" ] || { echo "-"; return; }
  # shellcheck disable=SC2086
  printf '%s\n' $1 | awk '{ s += log($1); n++ } END { printf "%.2f", exp(s / n) }'
}
printf '%-12s %9s %9s %9s %10s %10s %10s\n' "geo. mean" "" "" "" "$(geomean "$logs_n")" "$(geomean "$logs_p")" ""
echo
for name in fib tak; do
  [ -n "${native[$name]:-}" ] && printf 'native C++ %s: %s s\n' "$name" "$(awk -v us="${native[$name]}" 'BEGIN { printf "%.4f", us / 1e6 }')"
done
echo "(seconds of wall time per run, median of $runs; ratios above 1 mean TARNWICK is slower)"
exit "$failed"
