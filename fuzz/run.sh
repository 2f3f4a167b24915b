#!/usr/bin/env bash
# Builds the fuzz targets when needed, seeds a work corpus from the transcript tests and
# fuzzes one target for a while, keeping what it finds.
# Usage: fuzz/run.sh reader|console SECONDS [JOBS]
set -euo pipefail

target=${1:?usage: run.sh reader|console SECONDS [JOBS]}
seconds=${2:?usage: run.sh reader|console SECONDS [JOBS]}
jobs=${3:-1}
case $target in reader|console) ;; *) echo "unknown target: $target" >&2; exit 2 ;; esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build-fuzz-libfuzzer
corpus=$here/corpus-$target
crashes=$here/crashes-$target

if [[ ! -f $build/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTARNWICK_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
fi
ninja -C "$build" "fuzz_$target" >/dev/null

mkdir -p "$corpus" "$crashes"
# Seeds: every transcript input, named by its path so reseeding never duplicates.
while IFS= read -r -d '' file; do
  name=${file#"$root/tests/lisp/"}
  cp -n "$file" "$corpus/seed-${name//\//-}"
done < <(find "$root/tests/lisp" -name '*.l' -print0)

cd "$here"
# Fork mode keeps fuzzing after a finding; every crash-, leak-, oom- or timeout- file lands
# in the crash folder.
cd "$crashes"
exec "$build/fuzz/fuzz_$target" "$corpus" -max_total_time="$seconds" -fork="$jobs" \
  -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=20 -rss_limit_mb=4096 \
  -max_len=16384 -artifact_prefix="$crashes/" -print_final_stats=1
