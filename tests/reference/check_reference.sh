#!/usr/bin/env bash
# The reference in doc/reference.md against the interpreter: every registered builtin and
# every form the common library defines has an entry (a heading naming it in backquotes),
# no entry names anything else, and every example in it, run in order as one console
# session, prints what it shows.
#
# usage: check_reference.sh TARNWICK_BINARY
# An example is an indented block of lines: "    -->form" is typed at the prompt, and the
# indented lines after it, up to the next form or the end of the block, are what the
# console shows for it. The session runs in a scratch directory, so examples may make
# files.
set -uo pipefail
export LC_ALL=C
[ $# -eq 1 ] || { echo "usage: $0 TARNWICK_BINARY" >&2; exit 2; }
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
reference="$here/../../doc/reference.md"
work="$(mktemp -d "${TMPDIR:-/tmp}/reference.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0

# Only the three standard streams reach the interpreter, so the descriptors of the files
# the examples open are the same whoever runs the check.
run() {
  (
    for open_fd in /proc/self/fd/*; do
      open_fd="${open_fd##*/}"
      [ "$open_fd" -gt 2 ] 2>/dev/null && eval "exec $open_fd>&-" 2>/dev/null
    done
    cd "$work" && exec env -u LISP_LIB -u TARNWICK_LIB "$binary" "$@"
  )
}

# The names that headings give in backquotes.
grep -E '^#+ ' "$reference" | grep -oE '`[^`]+`' | tr -d '`' | sort -u >"$work/documented"

# Registered builtins, then the library's public forms (a fresh interpreter has no other
# Lisp definitions), one name a line after the marker "name:".
run >"$work/builtins" <<'LISP'
(mapc '(lambda (s) (cond ((eq (getd s) 'binary) (patom "name:") (patom s) (princ (ascii 10))))) (oblist))
LISP
grep -o 'name:.*' "$work/builtins" | cut -c6- | sort -u >"$work/builtin_names"
run >"$work/library" <<'LISP'
(setq $ldprint nil)
(load 'common)
(mapc '(lambda (s) (cond ((and (%consp (%definition s)) (not (eq (nthchar s 1) '%))) (patom "name:") (patom s) (princ (ascii 10))))) (oblist))
LISP
grep -o 'name:.*' "$work/library" | cut -c6- | sort -u >"$work/library_names"

count=$(wc -l <"$work/builtin_names")
if [ "$count" -ne 213 ]; then
  echo "expected 213 registered builtins, found $count"
  failed=1
fi
for list in builtin_names library_names; do
  missing="$(comm -23 "$work/$list" "$work/documented")"
  if [ -n "$missing" ]; then
    echo "no entry in doc/reference.md for:" $missing
    failed=1
  fi
done
unknown="$(sort -u "$work/builtin_names" "$work/library_names" | comm -13 - "$work/documented")"
if [ -n "$unknown" ]; then
  echo "doc/reference.md has entries for what does not exist:" $unknown
  failed=1
fi

# The examples: the forms become the session's input, the lines shown its output.
awk -v input="$work/input" -v expected="$work/expected" '
  /^    -->/ { print substr($0, 8) > input; printf "-->" > expected; open = 1; next }
  open && /^    / { print substr($0, 5) > expected; next }
  { open = 0 }
' "$reference"
{ echo "TARNWICK V3.00"; cat "$work/expected"; printf -- "-->"; } >"$work/expected_session"
run <"$work/input" >"$work/actual_session" 2>"$work/errors"
if ! cmp -s "$work/expected_session" "$work/actual_session"; then
  echo "the examples of doc/reference.md print otherwise:"
  diff -u --label reference --label console "$work/expected_session" "$work/actual_session" |
    head -n 80
  failed=1
fi
examples=$(wc -l <"$work/input")
if [ "$failed" -eq 0 ]; then
  echo "reference: $count builtins and $(wc -l <"$work/library_names") library forms documented, $examples examples agree"
fi
exit "$failed"
