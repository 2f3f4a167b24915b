#!/usr/bin/env bash
# The ./tarnwick launcher at the root of the source tree: it builds when something is out
# of date and says so on standard error, shows the output of a build that fails, and starts
# what it built. It is run as a copy beside a small project of its own.
#
# usage: launcher.sh LAUNCHER
# Ends with the line "N passed, N failed"; exits non-zero when any check failed.
set -uo pipefail

[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 LAUNCHER" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/launcher.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/src"
cp "$1" "$work/tarnwick"
printf '#!/usr/bin/env bash\n' > "$work/scripts/ensure-deps.sh"
cat > "$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(launcher_check CXX)
add_executable(tarnwick src/main.cpp)
CMAKE

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# Runs the launcher; leaves its status, standard output and standard error.
launch() {
  bash "$work/tarnwick" "$@" > "$work/out" 2> "$work/err"
  status=$?
}
announcement="tarnwick: building in $work/build"

printf 'int main() { return undefined_name_in_main; }\n' > "$work/src/main.cpp"
launch
check "a failed build ends with status 1" 1 "$status"
check "a failed build shows its output" "$announcement yes yes" \
  "$(head -n 1 "$work/err") $(grep -q undefined_name_in_main "$work/err" && echo yes) $(tail -n 1 "$work/err" | grep -qx 'tarnwick: the build failed' && echo yes)"

printf '#include <cstdio>\nint main(int argc, char** argv) { std::puts(argc > 1 ? argv[1] : "none"); }\n' \
  > "$work/src/main.cpp"
launch hello
check "a build that succeeds is announced, then the program runs" "0|hello|$announcement" \
  "$status|$(cat "$work/out")|$(cat "$work/err")"
launch again
check "nothing out of date: no build, no word" "0|again|" "$status|$(cat "$work/out")|$(cat "$work/err")"

finish
