#!/usr/bin/env bash
# How the cost of a name grows with the number of names: for each count of live names, the
# CPU time per name (perf's task clock) of interning that many distinct names with concat, of looking each
# up again with concat, and of churning names (each made, found once and dropped, so that
# collections unregister them and compactions move the survivors' print names) while the
# live ones stay. Each figure is the difference of two programs' median times, divided by
# the names they differ by.
#
# usage: bench/names.sh [-n RUNS] [-s SIZES] [-c CHURN] BINARY...
#   -n RUNS    runs per program and binary (default 5); the binaries alternate run by run
#   -s SIZES   live names, comma-separated (default 1000,10000,20000,40000: with their list
#              and chain cells, 40,000 names fill most of the 118,800 cons cells)
#   -c CHURN   names churned per size (default 200000)
#   BINARY     TARNWICK executables to compare, e.g. the build of main and of a branch
set -uo pipefail

runs=5
sizes=1000,10000,20000,40000
churn=200000
lookups=10
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    -s) sizes="$2"; shift 2 ;;
    -c) churn="$2"; shift 2 ;;
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [-n RUNS] [-s SIZES] [-c CHURN] BINARY..." >&2; exit 2; }
binaries=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# program LIVE LOOKUP_ROUNDS CHURN: makes LIVE names k0, k1, ... and keeps them, looks each
# up LOOKUP_ROUNDS times, churns CHURN names c0, c1, ..., and prints a check.
program() {
  cat <<EOF
(defun make (prefix n) (prog (i l) (setq i n) a (cond ((zerop i) (return l))) (setq i (sub1 i) l (cons (concat prefix i) l)) (go a)))
(defun found (prefix l) (prog (i k) (setq i 0 k 0) a (cond ((null l) (return k))) (cond ((eq (concat prefix i) (car l)) (setq k (add1 k)))) (setq i (add1 i) l (cdr l)) (go a)))
(defun rounds (prefix l r) (prog (k) (setq k 0) a (cond ((zerop r) (return k))) (setq k (+ k (found prefix l)) r (sub1 r)) (go a)))
(defun churn (prefix n) (prog (i k) (setq i 0 k 0) a (cond ((= i n) (return k))) (cond ((eq (concat prefix i) (concat prefix i)) (setq k (add1 k)))) (setq i (add1 i)) (go a)))
(setq keep (make 'k $1))
(print (list (rounds 'k keep $2) (churn 'c $3)))
(exit)
EOF
}

# Median CPU seconds of a program over the runs, every binary taking turns; sets
# TIMES[binary index]. Every binary must print what the first one prints.
declare -a TIMES
time_program() {
  local file="$1"
  local -a all=()
  local r i
  for ((r = 0; r < runs; r++)); do
    for i in "${!binaries[@]}"; do
      perf stat -x, -e task-clock -o "$work/t" env -u TARNWICK_GC_STRESS "${binaries[$i]}" "$file" \
        </dev/null >"$work/out.$i" 2>/dev/null
      all[$i]="${all[$i]:-} $(awk -F, '/task-clock/ { print $1 / 1000 }' "$work/t")"
      if ! grep -q '^(' "$work/out.$i"; then
        echo "${binaries[$i]} failed on $file:" >&2
        cat "$work/out.$i" >&2
        exit 1
      fi
      if ! cmp -s "$work/out.0" "$work/out.$i"; then
        echo "${binaries[$i]} printed something else than ${binaries[0]} for $file" >&2
        exit 1
      fi
    done
  done
  for i in "${!binaries[@]}"; do
    TIMES[$i]="$(printf '%s\n' ${all[$i]} | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
  done
}

ns_per() {  # ns_per T1 T0 COUNT
  awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (a - b) * 1e9 / n }'
}

printf '%-8s %-10s %12s %12s %12s\n' binary live "ns/intern" "ns/lookup" "ns/churned"
IFS=, read -r -a live_counts <<<"$sizes"
program 0 0 0 >"$work/empty.l"
time_program "$work/empty.l"
empty=("${TIMES[@]}")
for live in "${live_counts[@]}"; do
  program "$live" 0 0 >"$work/make.l"
  program "$live" "$lookups" 0 >"$work/lookup.l"
  program "$live" 0 "$churn" >"$work/churn.l"
  time_program "$work/make.l"
  made=("${TIMES[@]}")
  time_program "$work/lookup.l"
  looked=("${TIMES[@]}")
  time_program "$work/churn.l"
  churned=("${TIMES[@]}")
  for i in "${!binaries[@]}"; do
    printf '%-8s %-10s %12s %12s %12s\n' "#$((i + 1))" "$live" "$(ns_per "${made[$i]}" "${empty[$i]}" "$live")" \
      "$(ns_per "${looked[$i]}" "${made[$i]}" $((live * lookups)))" \
      "$(ns_per "${churned[$i]}" "${made[$i]}" "$churn")"
  done
done
for i in "${!binaries[@]}"; do echo "#$((i + 1)) ${binaries[$i]}"; done
