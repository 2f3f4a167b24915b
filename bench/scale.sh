#!/usr/bin/env bash
# Measures how TARNWICK's costs grow with the size of the data. For each operation (a row)
# it prints the time per element at each size and the ratio of the time per element at the
# largest size measured to that at the smallest (1.00: the cost per element does not grow).
# A size where the row's program failed shows "failed[k]", and note k below the table gives
# the message: an error such as "--- cons cell space upper limit reached ---" or
# "--- Stack OverFlow ---", a wrong result, or the time limit.
#
# usage: bench/scale.sh [-n RUNS] [--quick] [--sizes LIST] [--wall] [--timeout SECONDS] [ROW...]
#   -n RUNS            timed runs of each program at each size (default 3, or $RUNS)
#   --quick            a smoke run: the sizes 1e3 and 1e4 for every row, a tenth of the work
#                      and one run unless -n says otherwise
#   --sizes LIST       comma-separated sizes for every row instead of its own (1e4,3e4,...)
#   --wall             time wall-clock time instead of processor time
#   --timeout SECONDS  the limit on each run of a program (default 600)
#   ROW                extended regular expressions: only the rows whose name matches one of
#                      them run (default: every row)
# Exits 1 when an operation gave a wrong result; a row that fails otherwise is a finding,
# shown in the table, and leaves the status 0.
# Environment: TARNWICK_BUILD_DIR (default build-bench beside bench/), built in Release mode
# when missing. Each run gets TARNWICK_BLOCKS, the most blocks a space may grow to, set from
# an estimate of the row's need at its size.
#
# Method. A row is an operation on an input of n elements (bench/scale/*.l). At each size
# two programs run, alternately, RUNS times each, and each run goes through all the sizes,
# so that a slow spell of the machine falls on all of them alike. The timed program builds
# the row's input and runs R rounds of the operation, each result dropped before the next;
# the set-up program builds the same input and runs R rounds of nothing, or of the
# operation's own loop without the part measured where the row has one (the forms print
# does not print, the code lists implode does not implode). R is the row's work divided by
# n, at least 1, so that the small sizes are measured over enough work to stand above the
# noise. Both programs start, load and build alike, so
#     time per element = (median timed - median set-up) / (R * n)
# holds the operation and the collections it causes, and no start-up or set-up cost. The
# rows that make symbols or strings begin every round, in both programs, with a collection
# that takes the previous round's objects out of the symbol table. The time is processor
# time (user + system) of the process, which other programs on a shared machine disturb
# less than wall-clock time. Before the timed runs one untimed run checks the operation's
# result; a failure there skips the timed runs of that size, and a run that reaches the
# time limit skips the row's larger sizes.
set -uo pipefail
BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$BENCH_DIR/common.sh"
SCALE_DIR="$BENCH_DIR/scale"

# The rows: name, file in bench/scale, default sizes, work (elements of operation per timed
# run; 0 for once per run) and the estimated need per element: cons cells, atoms, heap bytes.
ROW_SPECS=(
  "build          lists    1e4,1e5,1e6,1e7  1e7  4  0  0"
  "length         lists    1e4,1e5,1e6,1e7  1e8  2  0  0"
  "reverse        lists    1e4,1e5,1e6,1e7  3e7  4  0  0"
  "append         lists    1e4,1e5,1e6,1e7  3e7  4  0  0"
  "equal          lists    1e4,1e5,1e6,1e7  3e7  4  0  0"
  "copy           lists    1e4,1e5,1e6,1e7  3e7  6  0  0"
  "nth            lists    1e4,1e5,1e6,1e7  1e8  2  0  0"
  "last           lists    1e4,1e5,1e6,1e7  1e8  2  0  0"
  "mapcar         lists    1e4,1e5,1e6,1e7  1e7  6  0  0"
  "sort           lists    1e4,1e5,1e6      1e6  6  0  0"
  "sort-sorted    lists    1e3,3e3,1e4,3e4  0    6  0  0"
  "assoc          lists    1e4,1e5,1e6,1e7  1e8  4  0  0"
  "get            lists    1e4,1e5,1e6,1e7  1e8  4  0  0"
  "sym-concat     symbols  1e3,1e4,1e5,1e6  1e6  3  1  16"
  "sym-implode    symbols  1e3,1e4,1e5,1e6  1e6  4  1  16"
  "sym-read       symbols  1e3,1e4,1e5,1e6  1e6  3  1  16"
  "str-read       symbols  1e3,1e4,1e5,1e6  1e6  3  0  16"
  "str-pname      symbols  1e3,1e4,1e5,1e6  1e6  5  1  32"
  "lookup-concat  symbols  1e3,1e4,1e5,1e6  1e6  3  1  16"
  "lookup-read    symbols  1e3,1e4,1e5,1e6  1e6  3  1  16"
  "file-load      files    1e4,1e5,1e6      1e6  1  0  1"
  "file-read      files    1e4,1e5,1e6      1e6  1  0  1"
  "file-print     files    1e4,1e5,1e6      1e6  1  0  1"
)
MAX_BLOCKS=135573
CELLS_PER_BLOCK=1584
ATOMS_PER_BLOCK=880
HEAP_PER_BLOCK=15840

runs=""
quick=0
wall=0
timeout_s=600
sizes_override=""
patterns=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) [ $# -ge 2 ] || die "-n needs a number"; runs="$2"; shift 2 ;;
    --quick) quick=1; shift ;;
    --sizes) [ $# -ge 2 ] || die "--sizes needs a list"; sizes_override="$2"; shift 2 ;;
    --wall) wall=1; shift ;;
    --timeout) [ $# -ge 2 ] || die "--timeout needs a number"; timeout_s="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) patterns+=("$1"); shift ;;
  esac
done
# A smoke run times once unless told otherwise.
[ -n "$runs" ] || runs="${RUNS:-$((quick ? 1 : 3))}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number"
[[ "$timeout_s" =~ ^[1-9][0-9]*$ ]] || die "the timeout must be a positive number of seconds"
[ "$quick" = 0 ] || sizes_override="${sizes_override:-1e3,1e4}"

# number TEXT — prints the integer written as 1e4, 3e5 or 20000, or fails.
number() {
  [[ "$1" =~ ^(0|[1-9][0-9]*)(e([0-9]))?$ ]] || return 1
  local value="${BASH_REMATCH[1]}" exponent="${BASH_REMATCH[3]:-0}"
  while [ "$exponent" -gt 0 ]; do value=$((value * 10)); exponent=$((exponent - 1)); done
  echo "$value"
}

# size_label N — prints N as 1e4 or 3e5 when it is a digit times a power of ten.
size_label() {
  local digits="$1" exponent=0
  while [ "${#digits}" -gt 1 ] && [ "${digits: -1}" = 0 ]; do
    digits="${digits%0}"
    exponent=$((exponent + 1))
  done
  if [ "${#digits}" = 1 ] && [ "$exponent" -gt 0 ]; then echo "${digits}e$exponent"; else echo "$1"; fi
}

# The selected rows, and their sizes as integers.
rows=()
declare -A row_file=() row_sizes=() row_work=() row_cells=() row_atoms=() row_heap=()
for entry in "${ROW_SPECS[@]}"; do
  read -r name file sizes work cells atoms heap <<<"$entry"
  if [ ${#patterns[@]} -gt 0 ]; then
    chosen=0
    for pattern in "${patterns[@]}"; do [[ "$name" =~ $pattern ]] && chosen=1; done
    [ "$chosen" = 1 ] || continue
  fi
  [ -z "$sizes_override" ] || sizes="$sizes_override"
  list=""
  for size in ${sizes//,/ }; do
    n="$(number "$size")" || die "not a size: $size"
    [ "$n" -ge 2 ] || die "sizes start at 2"
    list+=" $n"
  done
  work="$(number "$work")"
  [ "$quick" = 0 ] || work=$((work / 10))
  rows+=("$name")
  row_file[$name]="$file" row_sizes[$name]="$list" row_work[$name]="$work"
  row_cells[$name]="$cells" row_atoms[$name]="$atoms" row_heap[$name]="$heap"
done
[ ${#rows[@]} -gt 0 ] || die "no row matches ${patterns[*]}"

# blocks_for ROW N — the TARNWICK_BLOCKS for the row at size N: three times the blocks of
# the largest space the estimate needs, above the 75 every space may have anyway.
blocks_for() {
  awk -v n="$2" -v c="${row_cells[$1]}" -v a="${row_atoms[$1]}" -v h="${row_heap[$1]}" \
    -v cb="$CELLS_PER_BLOCK" -v ab="$ATOMS_PER_BLOCK" -v hb="$HEAP_PER_BLOCK" -v max="$MAX_BLOCKS" '
    BEGIN {
      need = n * c / cb
      if (n * a / ab > need) need = n * a / ab
      if (n * h / hb > need) need = n * h / hb
      blocks = 75 + int(3 * need) + 1
      if (blocks > max) blocks = max
      print blocks
    }'
}

# repeat_for ROW N — the rounds of the operation per timed run.
repeat_for() {
  local work="${row_work[$1]}"
  if [ "$work" = 0 ] || [ "$work" -le "$2" ]; then echo 1; else echo $(((work + $2 / 2) / $2)); fi
}

build_tarnwick
# The runs start in the work directory, so the binary is named by its absolute path.
TARNWICK_CMD[${#TARNWICK_CMD[@]} - 1]="$(cd "$BUILD_DIR" && pwd)/tarnwick"
work_dir="$(mktemp -d)"
trap 'rm -rf "$work_dir"' EXIT
cd "$work_dir" || die "cannot enter $work_dir"
case "$SCALE_DIR" in *'"'* | *\\*) die "bench/scale's path holds a quote or a backslash" ;; esac

# make_data N — writes the data files of size N into the work directory, once: the symbol
# names sym0 ..., the strings "str0" ..., and the forms the file rows read and load.
make_data() {
  local n="$1"
  [ -f "$work_dir/names-$n" ] && return 0
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "sym%d\n", i }' >"$work_dir/names-$n"
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "\"str%d\"\n", i }' >"$work_dir/strings-$n"
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++)
    printf "(setq scale-form (quote (entry %d (alpha beta gamma) \"text %d\" (nested (pair %d %d)) end)))\n", i, i, i, -i }' \
    >"$work_dir/forms-$n"
}

# write_program ROW N REPEAT MODE — the program one run loads.
write_program() {
  local row="$1" n="$2"
  {
    # shellcheck disable=SC2016
    echo '(setq $ldprint nil)'
    printf '(setq scale-names-file "names-%d" scale-strings-file "strings-%d" scale-forms-file "forms-%d")\n' "$n" "$n" "$n"
    printf '(load "%s/common.l")\n(load "%s/%s.l")\n' "$SCALE_DIR" "$SCALE_DIR" "${row_file[$row]}"
    printf "(scale-run '%s %d %d '%s)\n(exit)\n" "$row" "$n" "$3" "$4"
  } >"$work_dir/program.l"
}

TIMEFORMAT='%3U %3S'
# run_program ROW N REPEAT MODE — runs it once; sets RUN_US to its processor (or wall) time
# in microseconds and RUN_FAIL to why it failed, empty when it printed scale-ok.
run_program() {
  write_program "$@"
  local status start end cpu
  start="$(now_us)"
  # No subshell: one timed here would report nothing once it hands itself over to its
  # last command; the script itself runs in the work directory.
  { time timeout -k 10 "$timeout_s" env TARNWICK_BLOCKS="$(blocks_for "$1" "$2")" \
    "${TARNWICK_CMD[@]}" program.l </dev/null >output 2>output.err; } 2>"$work_dir/time"
  status=$?
  end="$(now_us)"
  cpu="$(awk '{ printf "%d", ($1 + $2) * 1e6 }' "$work_dir/time")"
  if [ "$wall" = 1 ]; then RUN_US=$((end - start)); else RUN_US="$cpu"; fi
  RUN_FAIL=""
  local message
  message="$(cat "$work_dir/output" "$work_dir/output.err" | grep -m 1 -o -- '--- .* ---')"
  if [ "$status" = 124 ] || { [ "$status" = 137 ] && [ $((end - start)) -ge $((timeout_s * 1000000)) ]; }; then
    RUN_FAIL="time limit of ${timeout_s} s"
  elif [ "$status" -gt 128 ]; then
    RUN_FAIL="ended by signal $((status - 128))"
  elif [ -n "$message" ]; then
    RUN_FAIL="$message"
  elif grep -q '^scale-wrong$' "$work_dir/output"; then
    RUN_FAIL="wrong result"
  elif ! grep -q '^scale-ok$' "$work_dir/output" || [ "$status" != 0 ]; then
    RUN_FAIL="exit status $status without scale-ok"
  fi
  if [ -n "$RUN_FAIL" ] && ! grep -q '^scale-setup-done$' "$work_dir/output"; then
    RUN_FAIL="set-up: $RUN_FAIL"
  fi
}

# ns_per_element TIMED_US SETUP_US ELEMENTS — "~0" when the difference is not above zero.
ns_per_element() {
  awk -v t="$1" -v s="$2" -v e="$3" 'BEGIN {
    ns = (t - s) * 1000 / e
    if (ns <= 0) print "~0"
    else if (ns < 10) printf "%.2f\n", ns
    else if (ns < 100) printf "%.1f\n", ns
    else printf "%.0f\n", ns
  }'
}

declare -A cell=() failures=() timed=() setup=()
notes=()
all_sizes=""
clock="processor"
[ "$wall" = 0 ] || clock="wall-clock"
echo "runs per program and size: $runs ($clock time)" >&2

# record_failure ROW N — marks the size failed with RUN_FAIL as its note.
record_failure() {
  if [ -z "${failures[$RUN_FAIL]:-}" ]; then
    notes+=("$RUN_FAIL")
    failures[$RUN_FAIL]="${#notes[@]}"
  fi
  cell[$1/$2]="failed[${failures[$RUN_FAIL]}]"
  echo "  $1 $(size_label "$2"): failed: $RUN_FAIL" >&2
}

# measure_row ROW — checks the row at each size, smallest first (a time limit skips the
# larger sizes), then runs the set-up and timed programs of every size that passed, one
# size after the other within each run.
measure_row() {
  local row="$1" n stop="" passed=() run left
  for n in ${row_sizes[$row]}; do
    all_sizes+=" $n"
    if [ -n "$stop" ]; then
      cell[$row/$n]="skipped"
      continue
    fi
    make_data "$n"
    run_program "$row" "$n" 1 check
    if [ -n "$RUN_FAIL" ]; then
      record_failure "$row" "$n"
      [[ "$RUN_FAIL" != *"time limit"* ]] || stop=1
    else
      passed+=("$n")
      timed[$n]="" setup[$n]=""
    fi
  done
  for ((run = 1; run <= runs; run++)); do
    left=()
    for n in "${passed[@]}"; do
      run_program "$row" "$n" "$(repeat_for "$row" "$n")" setup
      [ -z "$RUN_FAIL" ] && setup[$n]+=" $RUN_US" &&
        run_program "$row" "$n" "$(repeat_for "$row" "$n")" time
      if [ -n "$RUN_FAIL" ]; then
        record_failure "$row" "$n"
      else
        timed[$n]+=" $RUN_US"
        left+=("$n")
      fi
    done
    passed=("${left[@]}")
  done
  for n in "${passed[@]}"; do
    # shellcheck disable=SC2086
    cell[$row/$n]="$(ns_per_element "$(median_us ${timed[$n]})" "$(median_us ${setup[$n]})" \
      $(($(repeat_for "$row" "$n") * n)))"
    echo "  $row $(size_label "$n"): ${cell[$row/$n]} ns per element ($(repeat_for "$row" "$n")" \
      "rounds, TARNWICK_BLOCKS=$(blocks_for "$row" "$n"))" >&2
  done
}

for row in "${rows[@]}"; do measure_row "$row"; done

# The table: a column per size any row ran, in increasing order.
# shellcheck disable=SC2086
mapfile -t columns < <(printf '%s\n' $all_sizes | sort -n -u)
printf '%-14s' row
for n in "${columns[@]}"; do printf ' %10s' "$(size_label "$n")"; done
printf ' %7s  %s\n' ratio sizes
for row in "${rows[@]}"; do
  printf '%-14s' "$row"
  first="" last="" first_n="" last_n="" measured=0
  for n in "${columns[@]}"; do
    value="${cell[$row/$n]:-}"
    printf ' %10s' "${value:-.}"
    if [[ "$value" =~ ^[0-9.]+$ ]]; then
      [ -n "$first" ] || first="$value" first_n="$n"
      last="$value" last_n="$n" measured=$((measured + 1))
    fi
  done
  if [ "$measured" -ge 2 ]; then
    printf ' %7s  %s\n' "$(ratio "$last" "$first")" "$(size_label "$first_n")-$(size_label "$last_n")"
  else
    printf ' %7s\n' "-"
  fi
done
echo "(nanoseconds of $clock time per element: the median of $runs timed runs less the median of"
echo " $runs set-up runs; ratio: the figure at the largest size measured over the one at the"
echo " smallest, the two sizes of the last column; '.': not run; skipped: not run after a"
echo " time limit)"
wrong=0
for ((k = 1; k <= ${#notes[@]}; k++)); do
  echo "[$k] ${notes[$k - 1]}"
  [[ "${notes[$k - 1]}" != *"wrong result" ]] || wrong=1
done
exit "$wrong"
