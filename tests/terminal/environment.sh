#!/usr/bin/env bash
# What the environment can do to a running interpreter: Ctrl-C at an idle prompt and during
# walks over circular lists (SIGINT sent to the process), a console pipe closed by its
# reader, standard descriptors closed at start-up, a full device at exit and a memory limit.
# No data may be lost silently and nothing may run that was not asked for.
#
# usage: environment.sh TARNWICK_BINARY
# Ends with the line "N passed, N failed"; exits non-zero when any check failed.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 TARNWICK_BINARY" >&2; exit 2; }
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ -x "$binary" ] || { echo "environment: no executable at $1" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/environment.XXXXXX")"
session_pid=""
trap '[ -n "$session_pid" ] && kill -KILL "$session_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 2
unset LISP_LIB
export TERM=dumb

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
banner=$'TARNWICK V3.00\n'

# --- A session: the interpreter reading its input from a FIFO written by this script, so
# that signals can be sent between forms. Its threads are watched through /proc: the
# interpreter thread sleeps while it waits for input and runs while it computes.

# The state letter of the interpreter thread (the task that is not the main thread).
thread_state() {
  local task
  for task in /proc/"$session_pid"/task/*; do
    [ "${task##*/}" = "$session_pid" ] && continue
    awk '{print $3}' "$task/stat" 2>/dev/null
    return
  done
}
# True when the process has a handler for SIGINT (bit 2 of its caught-signal mask).
catches_interrupt() {
  local mask
  mask="$(awk '/^SigCgt:/ {print $2}' /proc/"$session_pid"/status 2>/dev/null)"
  [ -n "$mask" ] && (( (16#$mask & 2) != 0 ))
}
# The waits below give up after about ten seconds: a slow sanitized build needs time, and
# only a failing check waits that long.
# Waits until the interpreter thread is in the given state.
wait_state() {
  local wanted="$1" i
  for ((i = 0; i < 1000; ++i)); do
    [ "$(thread_state)" = "$wanted" ] && return 0
    sleep 0.01
  done
  return 1
}
# Waits until the interpreter waits for input with its SIGINT handler in place.
wait_idle() {
  local i
  for ((i = 0; i < 1000; ++i)); do
    if catches_interrupt && [ "$(thread_state)" = S ]; then return 0; fi
    sleep 0.01
  done
  return 1
}
start_session() {
  rm -f in session.out
  mkfifo in
  "$binary" < in > session.out 2>&1 &
  session_pid=$!
  exec 3> in
  local form
  for form in "$@"; do printf '%s\n' "$form" >&3; done
  wait_idle
}
send() { printf '%s\n' "$1" >&3; }
# Ends the input; sets output to the whole output followed by the exit status.
end_session() {
  exec 3>&-
  wait "$session_pid"
  local status=$?
  session_pid=""
  output="$(cat session.out)[status $status]"
}
# Ends a session whose interpreter no longer answers.
kill_session() {
  kill -KILL "$session_pid" 2>/dev/null
  exec 3>&-
  wait "$session_pid" 2>/dev/null
  session_pid=""
}

# An idle Ctrl-C is forgotten: the next form is read whole and runs as typed, so the exec
# that its `and` never reaches does not run.
start_session
kill -INT "$session_pid"
wait_idle
send "(and nil (exec echo ran > ran.txt))"
send "(plus 1 2)"
end_session
check "an idle Ctrl-C does not split the next form" "${banner}-->nil
-->3
-->[status 0]" "$output"
check "an idle Ctrl-C runs nothing" "" "$(ls ran.txt 2>/dev/null)"
# The same for a Ctrl-C that comes while a form is being read: its first line is in, the
# rest not yet sent.
start_session
send "(and nil"
wait_idle
kill -INT "$session_pid"
wait_idle
send "(exec echo ran > ran.txt))"
send "(plus 1 2)"
end_session
check "a Ctrl-C in the middle of a form does not split it" "${banner}-->nil
-->3
-->[status 0]" "$output"
check "a Ctrl-C in the middle of a form runs nothing" "" "$(ls ran.txt 2>/dev/null)"

# Ctrl-C stops every walk over a circular list. The last cdr of each list below points back
# at its first cell: a holds fixnums, f a flonum first, e empty strings, n nils, s symbols,
# m lists; x has a as its property list; sort's predicate makes a cell of u its own cdr,
# which leaves a sorted segment circular. Each form is left to run, interrupted, and
# followed by 'after.
setup=(
  "(setq a (list 1 2 3) f (list 1.5 2 3) e (list \"\" \"\") n (list nil nil))"
  "(setq s (list 'g 'h) m (list (list 1) (list 2)))"
  "(null (mapc '(lambda (l) (rplacd (last* l) l)) (list a f e n s m)))"
  "(null (setplist 'x a))" "(def lex (lexpr (k) k))"
  "(setq u (list 4 1 3 0 2) w (cddr u) calls 0)"
)
walks=(
  "(apply 'plus a)" "(apply 'plus f)" "(apply 'diff a)" "(apply 'diff f)"
  "(apply 'quotient a)" "(apply 'quotient f)" "(apply 'max a)" "(apply 'min a)"
  "(apply '+ a)" "(apply '- a)" "(apply '* a)" "(apply '/ a)"
  "(dsubst 1 9 a)" "(ldiff a a)" "(get 'x 'p)" "(putprop 'x 1 'p)" "(remprop 'x 'p)"
  "(apply 'concat e)" "(apply 'uconcat e)" "(apply 'lex a)" "(apply 'return a)"
  "(apply 'set-or n)" "(apply 'trace s)" "(apply 'map (cons 'atom m))"
  "(catch (throw 1 'z) a)" "(eval (list 'caseq 4 (list a)))" "(foreach y a)" "(apply 'cond n)"
  "(null (sort u '(lambda (x y) (and (= (setq calls (1+ calls)) 1) (rplacd w w)) (< x y))))"
)
for form in "${walks[@]}"; do
  start_session "(defun last* (l) (cond ((cdr l) (last* (cdr l))) (t l)))" "${setup[@]}"
  send "$form"
  # Running for a while means the form was read and its walk is under way.
  if wait_state R; then sleep 0.05; fi
  kill -INT "$session_pid"
  if wait_idle; then
    send "'after"
    end_session
    actual="$(tail -n 4 <<<"$output")"
  else
    kill_session
    actual="still running after Ctrl-C"
  fi
  check "Ctrl-C stops $form" $'-->\n--- Interrupted ---\ner>after\ner>-->[status 1]' "$actual"
done

# The console's output pipe closed by its reader while the program still writes to it: the
# program ends in order with status 3 and says so on the standard error, and the file
# written through a port keeps its data.
for printing in "(print 'x)" "(print 'x poport)"; do
  rm -f out.txt
  printf "(setq p (fileopen 'out.txt 'w))\n(print 'important p)\n(prog () l %s (go l))\n" \
    "$printing" | timeout 20 "$binary" 2> err.txt | head -c 10 > /dev/null
  status="${PIPESTATUS[1]}"
  check "a closed console pipe under $printing ends the program" \
    $'[status 3] important\n--- console output closed: ending ---' \
    "[status $status] $(cat out.txt)"$'\n'"$(cat err.txt)"
done

# Started with one of its standard descriptors closed, the program opens /dev/null there, so
# the first file it opens (data.txt, or the command-line file f.l) gets descriptor 3 and
# never receives the transcript or what is written to errport.
rm -f data.txt
printf "(setq p (fileopen 'data.txt 'w))\n(print 'payload p)\n(exit)\n" | "$binary" >&-
status=$?
check "stdout closed: the transcript stays out of the file" "payload [status 0]" \
  "$(cat data.txt) [status $status]"
rm -f data.txt
actual="$(printf "(setq p (fileopen 'data.txt 'w))\n(print 'payload p)\n(print 'noise errport)\n" |
  "$binary" 2>&-)"
check "stderr closed: errport's output stays out of the file" \
  "${banner}-->%data.txt@03%"$'\n-->payload\n-->noise\n--> payload' "$actual $(cat data.txt)"
printf "(print (fileopen 'data.txt 'w))\n" > f.l
check "stdin closed: a command-line file is not the console input" \
  "${banner}%data.txt@04%--- [f.l] loaded ---"$'\n-->[status 0]' \
  "$("$binary" f.l <&-; echo "[status $?]")"

# Output that cannot be written when the program ends is reported, and the status is 2: a
# port on a full device at (exit) and at the end of input, and a full standard output.
for ending in "(exit)" ""; do
  actual="$(printf "(setq p (fileopen '/dev/full 'w))\n(print 'lost p)\n%s\n" "$ending" |
    "$binary"; echo "[status ${PIPESTATUS[1]}]")"
  check "lost port output at the end [$ending]" "${banner}-->%/dev/full@03%"$'\n-->lost\n-->'\
"--- I-O error on [3] No space left on device ---"$'\n[status 2]' "$actual"
done
# A write that fails when a port is written out before a console read is reported by the
# port's close, not lost.
actual="$(printf "(setq p (fileopen '/dev/full 'w))\n(print 'lost p)\n(close p)\n" | "$binary")"
check "a write lost before a console read is reported by close" "${banner}-->%/dev/full@03%"\
$'\n-->lost\n-->--- I-O error on [3] No space left on device ---\ner>-->' "$actual"
# The same on a pipe whose reader has gone: the port's next write is not blamed for it with
# an error that names no cause; the close reports the broken pipe once.
rm -f pipe
mkfifo pipe
start_session
exec 5<> pipe
send "(null (setq p (fileopen 'pipe 'w)))"
wait_idle
exec 5<&-
send "(princ 'lost p)"
wait_idle
send "(princ 'more p)"
send "(close p)"
end_session
check "a write lost on a pipe before a console read is reported by close" "${banner}-->nil
-->t
-->t
-->--- I-O error on [3] Broken pipe ---
er>-->[status 1]" "$output"
actual="$(printf "(plus 1 2)\n" | "$binary" 2>&1 > /dev/full; echo "[status ${PIPESTATUS[1]}]")"
check "lost standard output at the end" \
  $'--- I-O error on [1] No space left on device ---\n[status 2]' "$actual"

# The block limit: a whole number from 75 to 135573, anything else stops start-up with
# status 2 before the banner; a good value changes nothing a program sees by default.
for value in 74 135574 abc "" 1e3 " 100" -75 99999999999999999999; do
  actual="$(printf "'ran\n" | TARNWICK_BLOCKS="$value" "$binary" 2>&1; echo "[status $?]")"
  check "TARNWICK_BLOCKS=[$value] is refused" "tarnwick: TARNWICK_BLOCKS must be a whole number from 75 \
to 135573, not \"$value\""$'\n[status 2]' "$actual"
done
for value in 75 0200 135573; do
  actual="$(printf "(memstat)\n" | TARNWICK_BLOCKS="$value" "$binary" 2>&1; echo "[status $?]")"
  check "TARNWICK_BLOCKS=$value starts as always" "${banner}"$'-->(16 27 13 15840 15840 15840)\n-->[status 0]' "$actual"
done

# Under a memory limit the program starts: with its full stack, with a smaller one when the
# full one cannot be reserved (where a runaway printer still ends at the stack guard), and
# when not even the smallest can be, it says so on the standard error with status 4.
# AddressSanitizer cannot run under a limit on the address space.
if grep -q -a AddressSanitizer "$binary"; then
  echo "skip: memory limits (sanitized binary)"
else
  runaway="(setq c (list 'a))\n(null (rplaca c c))\n(print c (fileopen '/dev/null 'w))\n'after\n"
  expected="${banner}"$'-->(a)\n-->nil\n-->\n--- Stack OverFlow ---\ner>after\ner>-->[status 1]'
  for limit in 200000 60000 32000; do
    check "starts under ulimit -v $limit" "$expected" \
      "$(ulimit -v "$limit"; printf "$runaway" | "$binary" 2>&1; echo "[status $?]")"
  done
  # The smallest limit under which the binary loads at all (--version needs no more).
  limit=4000
  while [ "$limit" -lt 64000 ]; do
    (ulimit -v "$limit"; "$binary" --version > /dev/null) 2> /dev/null && break
    limit=$((limit + 2000))
  done
  actual="$(ulimit -v "$limit"; "$binary" < /dev/null 2> err.txt; echo "[status $?]")"
  check "cannot start under ulimit -v $limit" \
    $'[status 4]\b\b\b\b\b\bAbort: not enough memory to run' "$actual$(cat err.txt)"
fi

finish
