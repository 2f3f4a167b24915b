#!/usr/bin/env bash
# The interpreter away from a terminal and on its command line: a run fed through a pipe is
# the plain transcript (no escape code, no history file), "#!" scripts, --help and --version.
#
# usage: console_streams.sh TARNWICK_BINARY
# Ends with the line "N passed, N failed"; exits non-zero when any check failed.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 TARNWICK_BINARY" >&2; exit 2; }
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ -x "$binary" ] || { echo "console_streams: no executable at $1" >&2; exit 2; }
fixtures="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
work="$(mktemp -d "${TMPDIR:-/tmp}/console.XXXXXX")"
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home"
unset LISP_LIB TARNWICK_HISTORY
export HOME="$home" TERM=xterm

passed=0
failed=0
# Compares an actual output with the expected one, byte for byte.
check() {
  local name="$1" expected="$2" actual="$3"
  if [ "$actual" = "$expected" ]; then
    passed=$((passed + 1))
    echo "pass: $name"
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
    printf '    expected: %q\n    actual:   %q\n' "$expected" "$actual"
  fi
}
# Output with a sentinel, so that trailing newlines are compared too.
run() { "$@"; echo "[status $?]"; }

# A pipe on stdin, a file on stdout, with a capable TERM and a home directory: the output is
# the transcript exactly, holds no escape byte, and no history file is written.
"$binary" < "$fixtures/pipe_session.l" > "$work/pipe.out"
check "piped run is the plain transcript" "$(od -c "$fixtures/pipe_session.out")" "$(od -c "$work/pipe.out")"
check "piped run sends no escape byte" "0" "$(tr -cd '\033' < "$work/pipe.out" | wc -c)"
check "piped run writes no history" "" "$(ls -A "$home")"

# Command-line files: a first line starting with "#!" is skipped; any other first line, and
# files reached through load, are read as they are.
cd "$work"
cases=(
  # file text | standard input | expected output after the banner
  '#!/bin/false\n(princ "ok\\n")\n|| ok\n--- [f.l] loaded ---\n-->'
  '#!/bin/false|| -- [f.l] empty --\n--- can\x27t find f.l ---\n-->'
  '#a\n|| --- unbound atom [#a] ---\ner>-->'
  ' #!/bin/false\n|| --- unbound atom [#!/bin/false] ---\ner>-->'
  '#!/bin/false\n|(load (quote g))\n| -->--- unbound atom [#!/bin/false] ---\ner>-->'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r text input expected <<<"$entry"
  rm -f f.l g.l
  if [ -n "$input" ]; then
    printf "$text" > g.l
    actual="$(printf "$input" | run "$binary")"
  else
    printf "$text" > f.l
    actual="$(run "$binary" f.l < /dev/null)"
  fi
  check "first line [$text] with input [$input]" "$(printf "TARNWICK V3.00\n${expected# }[status 0]")" "$actual"
done

# A script run by its "#!" line, the interpreter found on PATH.
cp "$fixtures/hello_script.l" "$work/hello"
chmod +x "$work/hello"
check "a #! script runs" "$(printf 'TARNWICK V3.00\nhello from a script\n[status 0]')" \
  "$(PATH="$(dirname "$binary"):$PATH" run ./hello < /dev/null)"

# --help and --version as the only argument; a file of that name is loaded instead.
check "--version" "$(printf 'TARNWICK V3.00\n[status 0]')" "$(run "$binary" --version < /dev/null)"
help="$(run "$binary" --help < /dev/null)"
check "--help prints the usage and exits 0" "usage: tarnwick [FILE]... TARNWICK_HISTORY [status 0]" \
  "$(grep -o -e '^usage: tarnwick \[FILE\]\.\.\.' -e 'TARNWICK_HISTORY' -e '\[status 0\]' <<<"$help" | head -3 | paste -sd ' ')"
printf '(princ "a file\\n")\n' > --version
check "a file named --version is loaded" \
  "$(printf 'TARNWICK V3.00\na file\n--- [--version] loaded ---\n-->[status 0]')" \
  "$(run "$binary" --version < /dev/null)"
rm -f -- --version
check "--help beside another argument is a file name" \
  "$(printf "TARNWICK V3.00\n--- can't find --help ---\n--- can't find x ---\n-->[status 0]")" \
  "$(run "$binary" --help x < /dev/null)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
