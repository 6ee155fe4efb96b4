#!/usr/bin/env bash
# Runs every fuzz target of a clang build (default build-fuzz) for a bounded
# time, several at once, each from its seed corpus in fuzz/corpus/<target>
# (copied: the repository's corpus does not grow). Exits non-zero when any
# target finds a crash, a sanitizer report or a failed check; the input
# that did it is left in <build>/fuzz-findings/. Leak checks are off: the
# station keeps state across inputs, which libFuzzer would take for leaks.
# A target that exits normally must have removed its working folder
# (hfstation-fuzz.<pid>.* in /dev/shm or /tmp).
# Usage: fuzz/run_fuzz.sh [seconds per target] [targets at once] [build dir]
# [targets...] (FUZZ_EXTRA adds libFuzzer options, e.g.
# FUZZ_EXTRA=-runs=10000000; FUZZ_WORK=<folder> keeps the grown corpora
# and logs there instead of in a temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-8}
build=${3:-build-fuzz}
shift $(( $# < 3 ? $# : 3 ))
targets=${*:-$(cd "$build/fuzz" && ls -- *_fuzz)}
findings="$(realpath "$build")/fuzz-findings"
mkdir -p "$findings"
if [ -n "${FUZZ_WORK:-}" ]; then
  mkdir -p "$FUZZ_WORK"
  work=$(realpath "$FUZZ_WORK")
else
  work=$(mktemp -d /tmp/hfstation-fuzzrun.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

run_one() {
  local t=$1 pid rc=0
  mkdir -p "$work/$t"
  cp -r fuzz/corpus/"$t"/. "$work/$t/" 2>/dev/null || true
  # The corpus and artifact paths are absolute: the targets change folder.
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=30 \
      -print_final_stats=1 -detect_leaks=0 -artifact_prefix="$findings/$t-" ${FUZZ_EXTRA:-} "$work/$t" \
      > "$work/$t.log" 2>&1 &
  pid=$!
  wait "$pid" || rc=$?
  if [ "$rc" -eq 0 ] && { compgen -G "/dev/shm/hfstation-fuzz.$pid.*" || compgen -G "/tmp/hfstation-fuzz.$pid.*"; } > /dev/null; then
    echo "$t: FAILED, its working folder hfstation-fuzz.$pid.* is left"
    return 1
  fi
  if [ "$rc" -eq 0 ]; then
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
