# The checks the process-level test scripts share: each compares an actual output with the
# expected one, byte for byte, and counts the result; finish prints "N passed, N failed"
# and gives the script's status. Sourced, not run.
# shellcheck shell=bash

passed=0
failed=0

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

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
