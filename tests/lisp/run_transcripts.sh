#!/usr/bin/env bash
# Transcript tests: every tests/lisp/**/NAME.l is fed on standard input to the interpreter,
# started in that file's folder, and its whole standard output must equal NAME.out.
#
# usage: run_transcripts.sh [--stress | --both] TARNWICK_BINARY [FILTER]
#   FILTER        only cases whose path (relative to tests/lisp) contains this text
#   --stress      run every case with TARNWICK_GC_STRESS=1 (a collection at every
#                 allocation); also chosen when TARNWICK_GC_STRESS is set and not "0"
#   --both        run every case normally, then again in the stress mode
# Beside NAME.l:
#   NAME.out      the expected standard output, byte for byte (required)
#   NAME.args     words given as command-line arguments
#   NAME.env      lines VAR=value added to the environment (blank lines and # lines skipped)
#   NAME.status   the expected exit status (default 0; 1 when the input ends in a break level)
# Cases named NAME.nostress.l are skipped in the stress mode (figures that depend on when
# collections happen, or work that a collection at every allocation makes far too slow,
# such as recursion to the root array's limit). Files that cases load are not cases
# themselves: start-up files named tarnwick.l and every file under a folder named
# fixtures. LISP_LIB and TARNWICK_LIB are removed from the environment unless NAME.env
# sets them.
# Environment: TRANSCRIPT_TIMEOUT (seconds per case, default 300), TRANSCRIPT_JOBS (cases
# run at once, default the number of processors).
# Ends with the line "N passed, N failed"; exits non-zero when any case failed.
set -uo pipefail

usage() {
  echo "usage: $0 [--stress | --both] TARNWICK_BINARY [FILTER]" >&2
  exit 2
}

modes=()
case "${TARNWICK_GC_STRESS:-0}" in
  0 | "") modes=(normal) ;;
  *) modes=(stress) ;;
esac
while [ $# -gt 0 ]; do
  case "$1" in
    --stress) modes=(stress); shift ;;
    --both) modes=(normal stress); shift ;;
    --help | -h) usage ;;
    --*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] && [ $# -le 2 ] || usage
binary="$1"
filter="${2:-}"
if [ ! -x "$binary" ]; then
  echo "run_transcripts: no executable at $binary" >&2
  exit 2
fi
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
limit="${TRANSCRIPT_TIMEOUT:-300}"
jobs="${TRANSCRIPT_JOBS:-$(nproc 2>/dev/null || echo 2)}"
work="$(mktemp -d "${TMPDIR:-/tmp}/transcripts.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Runs one case; writes "pass" or "fail" with details to $work/N.result.
run_case() {
  local index="$1" mode="$2" rel="$3"
  local input="$root/$rel"
  local dir base expected actual="$work/$index.stdout" errors="$work/$index.stderr"
  local result="$work/$index.result"
  dir="$(dirname "$input")"
  base="$(basename "$input" .l)"
  expected="$dir/$base.out"
  local -a args=() settings=()
  if [ -f "$dir/$base.args" ]; then
    read -r -d '' -a args <"$dir/$base.args"
  fi
  if [ -f "$dir/$base.env" ]; then
    local line
    while IFS= read -r line || [ -n "$line" ]; do
      case "$line" in "" | "#"*) continue ;; esac
      settings+=("$line")
    done <"$dir/$base.env"
  fi
  local expected_status=0
  [ -f "$dir/$base.status" ] && read -r expected_status <"$dir/$base.status"
  local stress_setting=TARNWICK_GC_STRESS=0
  [ "$mode" = stress ] && stress_setting=TARNWICK_GC_STRESS=1
  if [ ! -f "$expected" ]; then
    printf 'fail\nmissing %s\n' "${expected#"$root"/}" >"$result"
    return
  fi
  local status
  (
    # Only the three standard streams reach the interpreter, whoever started the harness,
    # so the descriptors of the files it opens are the same everywhere.
    for open_fd in /proc/self/fd/*; do
      open_fd="${open_fd##*/}"
      [ "$open_fd" -gt 2 ] 2>/dev/null && eval "exec $open_fd>&-" 2>/dev/null
    done
    cd "$dir" && exec env -u LISP_LIB -u TARNWICK_LIB "$stress_setting" "${settings[@]}" \
      timeout -k 5 "$limit" "$binary" "${args[@]}" <"$input" >"$actual" 2>"$errors"
  )
  status=$?
  if [ "$status" -eq "$expected_status" ] && cmp -s "$expected" "$actual"; then
    echo pass >"$result"
    return
  fi
  {
    echo fail
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      echo "timed out after ${limit}s"
    elif [ "$status" -ne "$expected_status" ]; then
      echo "exit status $status, expected $expected_status"
    fi
    diff -u --label expected --label actual "$expected" "$actual" | head -n 200
    if [ -s "$errors" ]; then
      echo "standard error:"
      head -n 40 "$errors"
    fi
  } >"$result"
}

cases=()
while IFS= read -r rel; do
  [ -n "$filter" ] && [[ "$rel" != *"$filter"* ]] && continue
  cases+=("$rel")
done < <(cd "$root" && find . -name '*.l' -type f ! -name tarnwick.l ! -path '*/fixtures/*' |
  sed 's#^\./##' | LC_ALL=C sort)

labels=()
index=0
running=0
for mode in "${modes[@]}"; do
  for rel in "${cases[@]}"; do
    [ "$mode" = stress ] && [[ "$rel" == *.nostress.l ]] && continue
    label="$rel"
    [ "$mode" = stress ] && label="[stress] $rel"
    labels[index]="$label"
    run_case "$index" "$mode" "$rel" &
    index=$((index + 1))
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
done
wait

passed=0
failed=0
for ((i = 0; i < index; i++)); do
  if [ "$(head -n 1 "$work/$i.result" 2>/dev/null)" = pass ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL ${labels[i]}"
    tail -n +2 "$work/$i.result" 2>/dev/null | sed 's/^/    /'
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
