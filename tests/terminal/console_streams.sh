#!/usr/bin/env bash
# The interpreter away from a terminal and on its command line: a run fed through a pipe is
# the plain transcript (no escape code, no history file); a client on pipes gets each answer
# and prompt before it sends the next form, interrupts while idle and while running; the
# exit status; "#!" scripts, --help and --version.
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

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# Output with a sentinel, so that trailing newlines are compared too.
run() { "$@"; echo "[status $?]"; }

# A pipe on stdin, a file on stdout, with a capable TERM and a home directory: the output is
# the transcript exactly, holds no escape byte, and no history file is written.
"$binary" < "$fixtures/pipe_session.l" > "$work/pipe.out"
check "piped run is the plain transcript" "$(od -c "$fixtures/pipe_session.out")" "$(od -c "$work/pipe.out")"
check "piped run sends no escape byte" "0" "$(tr -cd '\033' < "$work/pipe.out" | wc -c)"
check "piped run writes no history" "" "$(ls -A "$home")"

# A client on pipes, as a program or an editor drives the interpreter: it sends one form,
# then waits for the prompt that follows its answer before it sends the next.
limit="${CLIENT_TIMEOUT:-30}"
client_start() {
  coproc CLIENT { exec "$binary" 2>&1; }
  client_pid=$CLIENT_PID
  # Copies of the pipes: the shell drops its own when the interpreter ends.
  exec {client_in}>&"${CLIENT[1]}" {client_out}<&"${CLIENT[0]}"
  eval "exec ${CLIENT[1]}>&- ${CLIENT[0]}<&-"
}
client_send() { printf '%s\n' "$1" >&"$client_in"; }
# Reads until what has arrived ends with the prompt and prints it; false when the prompt
# does not come (what did arrive is printed all the same).
client_until() {
  local got="" chunk=""
  while IFS= read -r -d '>' -t "$limit" -u "$client_out" chunk; do
    got+="$chunk>"
    if [[ "$got" == *"$1" ]]; then printf '%s' "$got"; return 0; fi
  done
  printf '%s[no %s]' "$got$chunk" "$1"
  return 1
}
# Sends the form and checks everything the interpreter answers up to the next prompt.
client_step() {
  local name="$1" form="$2" expected="$3" prompt="${3: -3}"
  client_send "$form"
  check "$name" "$expected" "$(client_until "$prompt")"
}

failed_before_client=$failed
client_start
check "a client sees the banner and the first prompt" "TARNWICK V3.00
-->" "$(client_until "-->")"
client_step "a client gets each value before it sends the next form" "(plus 1 2)" "3
-->"
# A program's question reaches the client before the program waits for the answer.
client_step "a program's question arrives before its console read" \
  '((lambda () (princ "name>") (zapline) (readln)))' "name>"
client_step "and the answer reaches the program" "Ann" '"Ann"
-->'
# So does what a port on a pipe holds (the pipe is open for reading here already).
mkfifo "$work/port.fifo"
exec {fifo}<>"$work/port.fifo"
client_send "(setq p (fileopen \"$work/port.fifo\" 'w))"
client_until "-->" >/dev/null
client_send "(print 'sent p)"
client_until "-->" >/dev/null
IFS= read -r -N 4 -t "$limit" -u "$fifo" from_port
check "a port on a pipe is written out before the console is read" "sent" "$from_port"
exec {fifo}<&-
# Ctrl-C at an idle prompt is forgotten: the next form runs whole.
kill -INT "$client_pid"
client_step "an idle interrupt does not reach the next form" "(list 1 2 3)" "(1 2 3)
-->"
# A circular list prints until it is interrupted, with a blank between every two elements.
client_send "(setq a (list 3 1 23))"
client_until "-->" >/dev/null
client_send "(null (rplacd (cddr a) a))"
client_until "-->" >/dev/null
client_send "(print a)"
IFS= read -r -N 40 -t "$limit" -u "$client_out" circle
check "a circular list prints its blanks each time round" "(3 1 23 3 1 23 3 1 23 3 1 23 3 1 23 3 1 " "$circle"
kill -INT "$client_pid"
check "an interrupt stops a running print" "--- Interrupted ---
er>" "$(client_until "er>" | tail -n 2)"
client_step "the break level answers" "(list 4)" "(4)
er>"
exec {client_in}>&-
# After a failed step the interpreter may still be printing: it is stopped instead.
[ "$failed" -eq "$failed_before_client" ] || kill -KILL "$client_pid"
cat <&"$client_out" >/dev/null
wait "$client_pid"
check "input that ends in a break level leaves with status 1" 1 "$?"
exec {client_out}<&-

# Command-line files: a first line starting with "#!" is skipped; any other first line, and
# files reached through load, are read as they are.
cd "$work"
cases=(
  # file text | standard input | expected output after the banner | exit status
  '#!/bin/false\n(princ "ok\\n")\n|| ok\n--- [f.l] loaded ---\n-->|0'
  '#!/bin/false|| -- [f.l] empty --\n--- can\x27t find f.l ---\n-->|0'
  '#a\n|| --- unbound atom [#a] ---\ner>-->|1'
  ' #!/bin/false\n|| --- unbound atom [#!/bin/false] ---\ner>-->|1'
  '#!/bin/false\n|(load (quote g))\n| -->--- unbound atom [#!/bin/false] ---\ner>-->|1'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r text input expected status <<<"$entry"
  rm -f f.l g.l
  if [ -n "$input" ]; then
    printf "$text" > g.l
    actual="$(printf "$input" | run "$binary")"
  else
    printf "$text" > f.l
    actual="$(run "$binary" f.l < /dev/null)"
  fi
  check "first line [$text] with input [$input]" "$(printf "TARNWICK V3.00\n${expected# }[status $status]")" "$actual"
done

# The exit status: 1 when the input ends while a break level is open, so that a caller can
# tell a script that failed; 0 after exit and after a clean end of input.
status_cases=(
  # file named on the command line | standard input | exit status
  '(car 5)\n||1'
  '(car 5)\n|(list 1)\n|1'
  '(car 5)\n|(exit)\n|0'
  '|(car 5)\n(list 1)\n|1'
  '|(car 5)\n(exit)\n|0'
  '|(sstatus ignoreeof t)\n(car 5)\n|1'
  '|(sstatus automatic-reset t)\n(car 5)\n|0'
  '(list 1)\n|(list 2)\n|0'
)
for entry in "${status_cases[@]}"; do
  IFS='|' read -r text input status <<<"$entry"
  rm -f f.l
  files=()
  if [ -n "$text" ]; then printf "$text" > f.l; files=(f.l); fi
  printf "$input" | "$binary" "${files[@]}" >/dev/null
  check "exit status with file [$text] and input [$input]" "$status" "$?"
done
rm -f f.l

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

finish
