#!/usr/bin/env bash
# The figures check: runs every benchmark program and a handful of transcript programs with
# $gcprint on and compares the whole output (every statistics line, every value, and a last
# line with $gccount$ and memstat) with the recording in bench/figures/. Anything that changes
# when a collection runs, what it frees or how a space grows shows up here as a difference.
#
# usage: bench/figures.sh [--record] TARNWICK_BINARY
#   --record   write the recordings instead of comparing with them
# Exits 77 (skipped) in the collect-at-every-allocation mode, whose extra collections change
# memstat's percentages by design, and 1 when any output differs.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
record=0
[ "${1:-}" = --record ] && { record=1; shift; }
[ $# -eq 1 ] || { echo "usage: $0 [--record] TARNWICK_BINARY" >&2; exit 2; }
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
case "${TARNWICK_GC_STRESS:-0}" in 0 | "") ;; *) echo "skipped in the stress mode"; exit 77 ;; esac

# The programs: name and source file. Transcript programs run in their own folder.
programs=()
for file in "$here"/tarnwick/*.l; do programs+=("bench-$(basename "$file" .l)|$file"); done
for rel in memory/heap_survivors memory/memory_figures eval/prog_go_collections.nostress \
  lists/long_lists symbols/name_builders strings/substring sets/set_builtins; do
  programs+=("${rel//\//-}|$root/tests/lisp/$rel.l")
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for entry in "${programs[@]}"; do
  name="${entry%%|*}" file="${entry#*|}"
  # $gcprint on first; the program without its (exit) lines; the counters last.
  { echo '(setq $gcprint t)'; grep -v '^(exit)$' "$file"; echo '(print (list $gccount$ (memstat)))'; } \
    >"$work/$name.in"
  (cd "$(dirname "$file")" && env -u LISP_LIB TARNWICK_GC_STRESS=0 "$binary" <"$work/$name.in") \
    >"$work/$name.out" 2>/dev/null
  if [ "$record" = 1 ]; then
    gzip -9 -n -c "$work/$name.out" >"$here/figures/$name.out.gz"
  elif ! gzip -d -c "$here/figures/$name.out.gz" | cmp -s - "$work/$name.out"; then
    echo "DIFFERENT $name"
    gzip -d -c "$here/figures/$name.out.gz" >"$work/$name.recorded"
    diff -u --label recorded --label now "$work/$name.recorded" "$work/$name.out" | head -n 40
    failed=1
  fi
done
[ "$record" = 1 ] && echo "recorded ${#programs[@]} programs" || echo "figures: ${#programs[@]} programs compared"
exit "$failed"
