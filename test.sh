#!/usr/bin/env bash
# Sets up a fresh Debian machine, checks the C++ files' layout against
# .clang-format (skip with STYLE=0), builds the station, runs the checks of
# .clang-tidy on the program's sources and on the tests and benchmarks the
# newest commit changes (TIDY_SINCE=REV: those changed since REV;
# TIDY_SINCE=all: every one; skip with TIDY=0) and runs the whole test suite: once in the normal build
# (with a /tmp of its own that must be left empty, scripts/tmp_check.sh), then
# once under AddressSanitizer and UndefinedBehaviorSanitizer (skip that
# pass with SANITIZE=0), then every test program under ThreadSanitizer
# (skip with TSAN=0), then a build of the whole tree with clang (skip with
# CLANG=0), then every fuzz target for FUZZ_SECONDS (45) each under both
# sanitizers, several at once, built with clang (skip with FUZZ=0).
# Warnings are errors throughout.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
jobs=$(nproc)

if [ "${STYLE:-1}" != "0" ]; then
  jobs="$jobs" scripts/style_check.sh
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON
cmake --build build -j "$jobs"

if [ "${TIDY:-1}" != "0" ]; then
  # After the build: the window's sources include the headers Qt generates.
  if [ "${TIDY_SINCE:-HEAD~1}" = all ]; then
    jobs="$jobs" scripts/tidy_check.sh build
  else
    jobs="$jobs" scripts/tidy_check.sh build --since "${TIDY_SINCE:-HEAD~1}"
  fi
fi

# With a private, empty /tmp: a test that leaves anything there (by name or
# through TMPDIR) fails the pass.
(cd build && QT_QPA_PLATFORM=offscreen ../scripts/tmp_check.sh ctest --output-on-failure -j "$jobs")

if [ "${SANITIZE:-1}" != "0" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Asan -DSTATION_BENCH=OFF -DSTATION_WERROR=ON
  cmake --build build-asan -j "$jobs"
  # The normal pass's times: ctest starts the longest tests first.
  mkdir -p build-asan/Testing/Temporary
  cp build/Testing/Temporary/CTestCostData.txt build-asan/Testing/Temporary/ 2> /dev/null || true
  (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
     UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
fi

if [ "${TSAN:-1}" != "0" ]; then
  # Every test program, each split into shards that run side by side; the
  # two-station tests start their stations and the simulator from this
  # build, so those run under the sanitizer too. Qt is not built with the
  # sanitizer: what its own threads do among themselves is not reported.
  # Each shard runs in a process group of its own: when one halts at a
  # report, the station processes it started are killed with it. The
  # two-station tests' stations and simulator run in real time, several to
  # a test and each several times slower under the sanitizer; the other
  # shards only compute, and yield the processors to them (nice 10), so a
  # member's response is not late for its slot while they run. A shard's
  # session is a scheduling group of its own where the kernel groups tasks
  # by session (autogroup), and there a process's nice value counts only
  # inside its group: each shard sets its group's, or every group gets an
  # equal share and the stations fall behind their slots on 8 processors.
  # A shard still running after 25 minutes (the longest takes about 7) is
  # stopped and fails, so that a test waiting without end does not hold
  # the whole run (in the shard's own process group, which the clean-up
  # below kills, hence --foreground).
  tsan_programs=(test_core:1 test_ale:4 test_datalink:2 test_radio:2 test_audio:6 test_commands:1
                 test_platform:1 test_e2e:3 src/ui/test_ui:1 tools/chansim/test_chansim:3)
  # Left to the other passes: the net call, whose members must answer in
  # their slots in real time: each station several times slower under the
  # sanitizer, on a loaded machine the members hear the call too late to
  # answer before the caller gives up.
  tsan_skip="-AirCall.NetCallLinksToBothMembers"
  tsan_targets=()
  for entry in "${tsan_programs[@]}"; do tsan_targets+=("$(basename "${entry%%:*}")"); done
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Tsan -DSTATION_BENCH=OFF -DSTATION_WERROR=ON
  cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
  (
    cd build-tsan
    names=()
    pids=()
    started=$(date +%s)
    for entry in "${tsan_programs[@]}"; do
      p=${entry%%:*}
      shards=${entry##*:}
      niceness=10
      [ "$p" = test_e2e ] && niceness=0
      # The two-station tests wait on the air in real time, as long as in
      # the normal pass: their shards are of about equal time by that
      # pass's recorded times. The others compute, each several times
      # slower under the sanitizer but not by one factor for all, and are
      # dealt out in turn by GoogleTest (as the two-station tests are where
      # no times were recorded).
      filters=()
      if [ "$p" = test_e2e ] && [ "$shards" -gt 1 ]; then
        mapfile -t filters < <(QT_QPA_PLATFORM=offscreen ../scripts/shard_by_cost.py ./"$p" "$shards" \
          ../build/Testing/Temporary/CTestCostData.txt --exclude "${tsan_skip#-}" 2> /dev/null || true)
      fi
      for ((i = 0; i < shards; i++)); do
        log="$(basename "$p").$i.tsan.log"
        shard_env=(GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" GTEST_FILTER="$tsan_skip")
        [ "${#filters[@]}" -eq "$shards" ] && shard_env=(GTEST_FILTER="${filters[$i]}")
        env "${shard_env[@]}" QT_QPA_PLATFORM=offscreen \
          TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
          nice -n "$niceness" setsid bash -c '[ ! -w /proc/self/autogroup ] || echo "$0" > /proc/self/autogroup 2> /dev/null
            s=$(date +%s); timeout --foreground -k 10 1500 "$@"; rc=$?
            [ "$rc" != 124 ] || echo "shard stopped: still running after 1500 s"
            echo "shard wall time: $(( $(date +%s) - s )) s"; exit $rc' \
          "$niceness" ./"$p" --gtest_brief=1 > "$log" 2>&1 &
        pids+=($!)
        names+=("$(basename "$p") shard $((i + 1))/$shards:$log")
      done
    done
    failed=0
    for i in "${!pids[@]}"; do
      name=${names[$i]%%:*}
      log=${names[$i]##*:}
      if wait "${pids[$i]}"; then
        echo "ThreadSanitizer: $name passed ($(grep -a -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" | tail -n1)," \
          "$(grep -a -o 'shard wall time: [0-9]* s' "$log" | tail -n1))"
      else
        echo "ThreadSanitizer: $name FAILED"; tail -n 80 "$log"; failed=1
      fi
      # Whatever the shard left running (a station of a halted test).
      kill -KILL -- "-${pids[$i]}" 2> /dev/null || true
    done
    echo "ThreadSanitizer: every shard done in $(( $(date +%s) - started )) s"
    exit "$failed"
  )
fi

if [ "${CLANG:-1}" != "0" ]; then
  # The whole tree, window and tests included, compiles with clang too.
  cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DSTATION_WERROR=ON
  cmake --build build-clang -j "$jobs"
fi

if [ "${PACKAGE:-1}" != "0" ]; then
  # The Debian package: built, lintian-clean, installed, run and removed
  # (skip with PACKAGE=0).
  jobs="$jobs" scripts/package_check.sh build-package
fi

if [ "${FUZZ:-1}" != "0" ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Asan -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DSTATION_FUZZ=ON -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target fuzz
  fuzz/run_fuzz.sh "${FUZZ_SECONDS:-45}" "$(( jobs < 8 ? jobs : 8 ))" build-fuzz
fi
