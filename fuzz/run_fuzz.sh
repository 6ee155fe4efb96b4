#!/usr/bin/env bash
# Runs every fuzz target of a clang build (default build-fuzz) for a bounded
# time, several at once, each from its seed corpus in fuzz/corpus/<target>
# (copied: the repository's corpus does not grow). Exits non-zero when any
# target finds a crash, a sanitizer report or a failed check; the input
# that did it is left in <build>/fuzz-findings/. Leak checks are off: the
# station keeps state across inputs, which libFuzzer would take for leaks.
# Usage: fuzz/run_fuzz.sh [seconds per target] [targets at once] [build dir]
# (FUZZ_EXTRA adds libFuzzer options, e.g. FUZZ_EXTRA=-runs=10000000).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-8}
build=${3:-build-fuzz}
targets=$(cd "$build/fuzz" && ls -- *_fuzz)
work=$(mktemp -d /tmp/hfstation-fuzzrun.XXXXXX)
findings="$build/fuzz-findings"
mkdir -p "$findings"
trap 'rm -rf "$work"' EXIT

run_one() {
  local t=$1
  mkdir -p "$work/$t"
  cp -r fuzz/corpus/"$t"/. "$work/$t/" 2>/dev/null || true
  if ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=30 \
       -print_final_stats=1 -detect_leaks=0 -artifact_prefix="$findings/$t-" ${FUZZ_EXTRA:-} "$work/$t" \
       > "$work/$t.log" 2>&1; then
    local line
    line=$(grep -E '^#[0-9]+.*DONE' "$work/$t.log" | tail -1 || true)
    echo "$t: ok $line"
  else
    echo "$t: FAILED"
    grep -E 'ERROR|SUMMARY|runtime error|pair:|outside' "$work/$t.log" | head -20 || true
    return 1
  fi
}
export -f run_one
export work build seconds findings FUZZ_EXTRA

status=0
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}' || status=1
exit $status
