#!/usr/bin/env bash
# The interpreter in a real terminal (a tmux pane): line editing, history recall and its file,
# completion, Ctrl-C and Ctrl-D, typed-ahead discard; and plain stdio at a TERM=dumb terminal
# or with only one side a terminal.
#
# usage: terminal_session.sh TARNWICK_BINARY
# Exits 77 (skipped, with the reason) when tmux is missing or cannot open a terminal.
# Environment: TERMINAL_TIMEOUT (seconds to wait for each screen, default 30).
# Ends with the line "N passed, N failed"; exits non-zero when any check failed.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 TARNWICK_BINARY" >&2; exit 2; }
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ -x "$binary" ] || { echo "terminal_session: no executable at $1" >&2; exit 2; }
if ! command -v tmux >/dev/null; then
  echo "skipped: tmux is not installed (scripts/ensure-deps.sh installs it)"
  exit 77
fi
limit="${TERMINAL_TIMEOUT:-30}"
work="$(mktemp -d "${TMPDIR:-/tmp}/terminal.XXXXXX")"
sessions=0
socket="$work/tmux.0"
unset TMUX
tm() { tmux -S "$socket" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "pass: $1"; }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $1"
  shift
  for detail in "$@"; do printf '%s\n' "$detail" | sed 's/^/    /'; done
}

# Starts a pane of 80x24 running the shell command, on a server of its own; the pane stays
# after the command ends.
start() {
  tm kill-server >/dev/null 2>&1
  sessions=$((sessions + 1))
  socket="$work/tmux.$sessions"
  tm new-session -d -x 80 -y 24 "$1" \; set-option -g remain-on-exit on
}
# The pane's screen from its first line, scrolled-off lines included, without trailing
# blank lines and without tmux's dead-pane notice.
screen() {
  tm capture-pane -p -S - | grep -v '^Pane is dead' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}
# Waits for the first prompt; reports the check as failed when it does not come.
started() {
  wait_line "-->" && return 0
  fail "$1" "no prompt; screen:" "$(screen)"
  return 1
}
# Ends the session with Ctrl-D at an empty line and waits for the program to end.
finish() {
  press C-d
  wait_dead && return 0
  fail "$1" "still running after Ctrl-D; screen:" "$(screen)"
  return 1
}
last_line() { screen | tail -n 1; }
type_text() { tm send-keys -l -- "$1"; }
press() { tm send-keys "$@"; }
# Waits until the screen's last line is exactly the text; false after the time limit.
wait_line() {
  local deadline=$((SECONDS + limit))
  while [ "$(last_line)" != "$1" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.05
  done
}
wait_dead() {
  local deadline=$((SECONDS + limit))
  while [ "$(tm display-message -p '#{pane_dead}' 2>/dev/null)" != "1" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.05
  done
}
# Runs "typed text | awaited last line" steps; reports the first step whose screen is wrong.
drive() {
  local name="$1" step keys awaited
  shift
  for step in "$@"; do
    keys="${step%%|*}"
    awaited="${step#*|}"
    case "$keys" in
      "<"*">") press ${keys:1:-1} ;;
      *) type_text "$keys" ;;
    esac
    if ! wait_line "$awaited"; then
      fail "$name" "after [$keys] expected last line [$awaited], screen:" "$(screen)"
      return 1
    fi
  done
}
# The text lines of a history file, without the timestamp lines that start its entries.
history_text() { grep -v '^#[0-9]' "$1" 2>&1; }
check_screen() {
  local name="$1" expected="$2" actual
  actual="$(screen)"
  if [ "$actual" = "$expected" ]; then pass "$name"; else fail "$name" "expected:" "$expected" "actual:" "$actual"; fi
}

# The default history file is in the home directory; no start-up file, no LISP_LIB.
home="$work/home"
mkdir -p "$home"
run_in() { echo "cd '$work' && exec env -u LISP_LIB -u TARNWICK_HISTORY HOME='$home' TERM=screen $*"; }

start "$(run_in "'$binary'")"
if ! wait_line "-->"; then
  echo "skipped: no usable terminal in tmux; screen was:"
  screen
  exit 77
fi

# Editing: a form, recalled with the up arrow and edited; a form over two lines; an error
# whose line's remaining form is dropped as typed ahead; Ctrl-C clearing a half-typed line;
# completion of a builtin's name; Ctrl-D at an empty line leaving the break level.
if drive "editing session" \
    "(+ 1 2)|-->(+ 1 2)" "<Enter>|-->" \
    "<Up>|-->(+ 1 2)" "<BSpace BSpace>|-->(+ 1" "40)|-->(+ 1 40)" "<Enter>|-->" \
    "(list 1|-->(list 1" "<Enter>|-->(list 1" "2)|2)" "<Enter>|-->" \
    "(car 5) (list 9)|-->(car 5) (list 9)" "<Enter>|er>" \
    "(junk|er>(junk" "<C-c>|er>" \
    "(list 3)|er>(list 3)" "<Enter>|er>" \
    "(reve|er>(reve" "<Tab>|er>(reverse" "'(1 2))|er>(reverse '(1 2))" "<Enter>|er>" \
    "<C-d>|-->"; then
  check_screen "editing session" "TARNWICK V3.00
-->(+ 1 2)
3
-->(+ 1 40)
41
-->(list 1
2)
(1 2)
-->(car 5) (list 9)
--- error evaluating built in function [car] ---
er>(junk^C
er>(list 3)
(3)
er>(reverse '(1 2))
(2 1)
er>
-->"
fi
finish "Ctrl-D at an empty top-level line ends the program" &&
  pass "Ctrl-D at an empty top-level line ends the program"

expected_history="(+ 1 2)
(+ 1 40)
(list 1
2)
(car 5) (list 9)
(list 3)
(reverse '(1 2))"
if [ "$(history_text "$home/.tarnwick_history")" = "$expected_history" ]; then
  pass "typed lines are kept in the home directory's history file"
else
  fail "typed lines are kept in the home directory's history file" \
    "$(cat "$home/.tarnwick_history" 2>&1)"
fi

# A new session recalls the last line of the previous one, and a form typed over two
# lines as one entry.
start "$(run_in "'$binary'")"
if started "history recalled" && drive "history recalled in a new session" \
    "<Up>|-->(reverse '(1 2))" "<Up>|-->(list 3)" "<Enter>|-->" \
    "<Up Up Up Up Up>|2)" "<Enter>|-->"; then
  check_screen "history recalled in a new session" "TARNWICK V3.00
-->(list 3)
(3)
-->(list 1
2)
(1 2)
-->"
fi

# The history file never holds more than 1000 lines; an older file of one entry per line
# keeps its newest entries.
capped="$work/capped_history"
for i in $(seq 1 1000); do echo "(old $i)"; done > "$capped"
start "cd '$work' && exec env HOME='$home' TERM=screen TARNWICK_HISTORY='$capped' '$binary'"
if started "history file capped" && drive "history file capped" \
    "(+ 1 1)|-->(+ 1 1)" "<Enter>|-->" "(list 1|-->(list 1" "<Enter>|-->(list 1" "2)|2)" \
    "<Enter>|-->" && finish "history file capped"; then
  if [ "$(wc -l < "$capped")" -le 1000 ] &&
      [ "$(history_text "$capped" | tail -n 4)" = "$(printf '(old 1000)\n(+ 1 1)\n(list 1\n2)')" ]; then
    pass "history file capped"
  else
    fail "history file capped" "$(wc -l < "$capped") lines, ending:" "$(tail -n 6 "$capped")"
  fi
fi

# Pasted text is inserted as it is: its tabs run no completion.
plain_session="cd '$work' && exec env HOME='$home' TERM=screen TARNWICK_HISTORY= '$binary'"
start "$plain_session"
if started "pasted text"; then
  tm set-buffer -- "$(printf '(defun f (a\tb)\n\t(list a b))\n(f 1 2)')"
  tm paste-buffer -p
  if ! wait_line "(f 1 2)"; then
    fail "pasted text" "pasted text not shown as pasted; screen:" "$(screen)"
  elif drive "pasted text" "<Enter>|-->"; then
    check_screen "pasted text" "TARNWICK V3.00
-->(defun f (a  b)
        (list a b))
(f 1 2)
f
-->(1 2)
-->"
  fi
fi

# Completion after a quote mark adds no closing quote, and inside a string nothing.
start "$plain_session"
if started "completion after a quote mark" && drive "completion after a quote mark" \
    "(list 'memu|-->(list 'memu" "<Tab>|-->(list 'memusage" ")|-->(list 'memusage )" \
    "<Enter>|-->" "(list \"a memu|-->(list \"a memu" "<Tab>|-->(list \"a memusage" \
    "\")|-->(list \"a memusage\")" "<Enter>|-->"; then
  check_screen "completion after a quote mark" "TARNWICK V3.00
-->(list 'memusage )
(memusage)
-->(list \"a memusage\")
(\"a memusage\")
-->"
fi

# Ctrl-C on a later line of a form abandons the whole form; on its first line, only that
# line (the editing session above).
start "$plain_session"
if started "Ctrl-C in a form" && drive "Ctrl-C in a form" \
    "(list 1|-->(list 1" "<Enter>|-->(list 1" "2|2" "<C-c>|-->" "(list 3)|-->(list 3)" \
    "<Enter>|-->"; then
  check_screen "Ctrl-C in a form" "TARNWICK V3.00
-->(list 1
2^C
-->(list 3)
(3)
-->"
fi

# TARNWICK_HISTORY moves the file; set empty it turns history off.
other="$work/other_history"
before="$(cat "$home/.tarnwick_history")"
start "cd '$work' && exec env HOME='$home' TERM=screen TARNWICK_HISTORY='$other' '$binary'"
if started "TARNWICK_HISTORY names the file" && drive "TARNWICK_HISTORY names the file" \
    "<Up>|-->" "(+ 7 8)|-->(+ 7 8)" "<Enter>|-->" && finish "TARNWICK_HISTORY names the file"; then
  if [ "$(history_text "$other")" = "(+ 7 8)" ] && [ "$(cat "$home/.tarnwick_history")" = "$before" ]; then
    pass "TARNWICK_HISTORY names the file"
  else
    fail "TARNWICK_HISTORY names the file" "$(cat "$other" 2>&1)"
  fi
fi
start "cd '$work' && exec env HOME='$home' TERM=screen TARNWICK_HISTORY= '$binary'"
if started "empty TARNWICK_HISTORY keeps no history" && drive "empty TARNWICK_HISTORY keeps no history" \
    "<Up>|-->" "(+ 7 9)|-->(+ 7 9)" "<Enter>|-->" && finish "empty TARNWICK_HISTORY keeps no history"; then
  if [ "$(cat "$home/.tarnwick_history")" = "$before" ] && [ "$(history_text "$other")" = "(+ 7 8)" ]; then
    pass "empty TARNWICK_HISTORY keeps no history"
  else
    fail "empty TARNWICK_HISTORY keeps no history" "$(ls -la "$work" "$home")"
  fi
fi

# An error drops the rest of a line longer than the console stream's buffer too: the part
# still held by the editor is typed-ahead input like the rest.
start "cd '$work' && exec env HOME='$home' TERM=screen TARNWICK_HISTORY= '$binary'"
long_line="(car 5)$(printf '%*s' 12000 '')(list 9)"
if started "long line dropped after an error" && drive "long line dropped after an error" \
    "$long_line|$(printf '%*s' $(( (12000 + 10) % 80 )) '')(list 9)" "<Enter>|er>" \
    "(list 4)|er>(list 4)" "<Enter>|er>"; then
  last_lines="$(screen | tail -n 4)"
  expected_lines="--- error evaluating built in function [car] ---
er>(list 4)
(4)
er>"
  if [ "$last_lines" = "$expected_lines" ]; then pass "long line dropped after an error"; else
    fail "long line dropped after an error" "expected:" "$expected_lines" "actual:" "$last_lines"; fi
fi

# TERM=dumb, as in an editor's inferior-lisp buffer: the terminal itself echoes, forms come
# back evaluated, an error leaves a working "er>" prompt, Ctrl-C at an idle prompt does not
# reach the next form, and no history file appears.
dumb_home="$work/dumb_home"
mkdir -p "$dumb_home"
start "cd '$work' && exec env -u TARNWICK_HISTORY HOME='$dumb_home' TERM=dumb '$binary'"
if started "TERM=dumb terminal" && drive "TERM=dumb terminal" \
    "(+ 2 3)|-->(+ 2 3)" "<Enter>|-->" "(car 5)|-->(car 5)" "<Enter>|er>" \
    "(list 7)|er>(list 7)" "<Enter>|er>" "<C-c>|er>^C" "(list 8)|er>^C(list 8)" "<Enter>|er>"; then
  check_screen "TERM=dumb terminal" "TARNWICK V3.00
-->(+ 2 3)
5
-->(car 5)
--- error evaluating built in function [car] ---
er>(list 7)
(7)
er>^C(list 8)
(8)
er>"
fi
if [ -z "$(ls -A "$dumb_home")" ]; then pass "TERM=dumb reads and writes no history"; else
  fail "TERM=dumb reads and writes no history" "$(ls -A "$dumb_home")"; fi

# A terminal on one side only: standard output to a file, or standard input from a pipe.
# The output is the plain transcript: no escape code, no history.
start "cd '$work' && exec env -u TARNWICK_HISTORY HOME='$dumb_home' TERM=screen '$binary' > '$work/to_file.out'"
deadline=$((SECONDS + limit))
until grep -q -- '-->' "$work/to_file.out" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
type_text "(+ 1 2)"
press Enter
until grep -q -- '-->3' "$work/to_file.out" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
press C-d
wait_dead
if [ "$(od -c "$work/to_file.out")" = "$(printf 'TARNWICK V3.00\n-->3\n-->' | od -c)" ] && [ -z "$(ls -A "$dumb_home")" ]; then
  pass "terminal input with output to a file"
else
  fail "terminal input with output to a file" "$(od -c "$work/to_file.out")"
fi
start "cd '$work' && printf '(+ 1 2)\n' | env -u TARNWICK_HISTORY HOME='$dumb_home' TERM=screen '$binary'"
if wait_dead; then
  check_screen "piped input with output to the terminal" "TARNWICK V3.00
-->3
-->"
else
  fail "piped input with output to the terminal" "$(screen)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
