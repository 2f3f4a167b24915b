# Shared helpers of bench/run.sh and bench/compare.sh: building TARNWICK, running one
# program with its output checked, wall-clock timing in microseconds and medians.
# Sourced, not run. Expects BENCH_DIR (this folder) to be set by the caller.
# shellcheck shell=bash disable=SC2034

ROOT_DIR="$(cd "$BENCH_DIR/.." && pwd)"
BUILD_DIR="${TARNWICK_BUILD_DIR:-$ROOT_DIR/build-bench}"
TARNWICK_BIN="$BUILD_DIR/tarnwick"
NATIVE_BIN="$BUILD_DIR/bench/native_bench"

# Every program, in the order of the tables.
ALL_PROGRAMS=(fib tak stak ctak takl deriv destructive sort plist strings readprint perm primes)

# Prints the comment block at the top of the running script, without its "# " prefixes.
usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}

die() {
  echo "$*" >&2
  exit 2
}

# Configures the release build directory when needed and builds the interpreter and the
# native floor program.
build_tarnwick() {
  command -v cmake >/dev/null || die "cmake is missing (run scripts/ensure-deps.sh)"
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null ||
      die "cmake configuration of $BUILD_DIR failed"
  fi
  local type
  type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
  [ "$type" = Release ] || die "$BUILD_DIR is a '$type' build; benchmarks need Release (set TARNWICK_BUILD_DIR)"
  cmake --build "$BUILD_DIR" --target tarnwick native_bench >/dev/null ||
    die "building TARNWICK in $BUILD_DIR failed"
}

# The environment TARNWICK runs in: no load path and no collect-at-every-allocation mode.
TARNWICK_CMD=(env -u LISP_LIB -u TARNWICK_GC_STRESS "$TARNWICK_BIN")

# Current wall-clock time in microseconds.
now_us() {
  if [ -n "${EPOCHREALTIME:-}" ]; then
    local t="${EPOCHREALTIME//[.,]/}"
    echo $((10#$t))
  else
    local ns
    ns="$(date +%s%N)"
    echo $((ns / 1000))
  fi
}

# run_checked WORKDIR EXPECTED_FILE OUTPUT_FILE COMMAND... — runs the command in WORKDIR
# with no input and sets RUN_US to its wall time in microseconds and RUN_OK to 1 when its
# standard output equals EXPECTED_FILE byte for byte (0 otherwise).
run_checked() {
  local workdir="$1" expected="$2" output="$3"
  shift 3
  local start end
  start="$(now_us)"
  (cd "$workdir" && "$@" </dev/null >"$output" 2>"$output.err")
  end="$(now_us)"
  RUN_US=$((end - start))
  if cmp -s "$output" "$expected"; then RUN_OK=1; else RUN_OK=0; fi
}

# median_us VALUE... — prints the median of the integers given.
median_us() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%d\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# seconds US — prints microseconds as seconds with three decimals.
seconds() {
  awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'
}

# ratio A B — prints A / B with two decimals, or "-" when either is missing.
ratio() {
  if [ -z "$1" ] || [ -z "$2" ] || [ "$2" = 0 ]; then
    echo "-"
  else
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
  fi
}

# The TARNWICK expected output: the banner line, then the program's own lines.
tarnwick_expected() {
  local program="$1" into="$2"
  { echo "TARNWICK V3.00"; cat "$BENCH_DIR/expected/$program.out"; } >"$into"
}

# Checks the run count and the chosen programs (all of them when none was named); uses the
# caller's variables runs and programs.
check_selection() {
  [[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number"
  [ ${#programs[@]} -gt 0 ] || programs=("${ALL_PROGRAMS[@]}")
  local program
  for program in "${programs[@]}"; do
    [ -f "$BENCH_DIR/tarnwick/$program.l" ] || die "no program bench/tarnwick/$program.l"
  done
}
