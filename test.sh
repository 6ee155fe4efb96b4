#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the station and runs the whole test
# suite: once in the normal build, then once under AddressSanitizer and
# UndefinedBehaviorSanitizer (skip that pass with SANITIZE=0), then the
# engine's test programs under ThreadSanitizer (skip with TSAN=0), then a
# build of the whole tree with clang (skip with CLANG=0), then every
# fuzz target for FUZZ_SECONDS (45) each under both sanitizers, several at
# once, built with clang (skip with FUZZ=0). Warnings are errors throughout.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

if [ "${SANITIZE:-1}" != "0" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Asan -DSTATION_BENCH=OFF -DSTATION_WERROR=ON
  cmake --build build-asan -j "$jobs"
  (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
     UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
fi

if [ "${TSAN:-1}" != "0" ]; then
  # Each program runs whole, in its own process, side by side; the kill -9
  # test of the daily log forks a child that starts threads, which
  # ThreadSanitizer does not support.
  tsan_programs=(test_core test_ale test_datalink test_radio)
  tsan_skip="-DailyLog.KillNineLosesNothingLoggedASecondBeforeTheKill"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Tsan -DSTATION_BENCH=OFF -DSTATION_WERROR=ON
  cmake --build build-tsan -j "$jobs" --target "${tsan_programs[@]}"
  (
    cd build-tsan
    pids=()
    for p in "${tsan_programs[@]}"; do
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./"$p" --gtest_brief=1 --gtest_filter="$tsan_skip" > "$p.tsan.log" 2>&1 &
      pids+=($!)
    done
    failed=0
    for i in "${!tsan_programs[@]}"; do
      p=${tsan_programs[$i]}
      if wait "${pids[$i]}"; then
        echo "ThreadSanitizer: $p passed ($(grep -a -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$p.tsan.log" | tail -n1))"
      else
        echo "ThreadSanitizer: $p FAILED"; tail -n 80 "$p.tsan.log"; failed=1
      fi
    done
    exit "$failed"
  )
fi

if [ "${CLANG:-1}" != "0" ]; then
  # The whole tree, window and tests included, compiles with clang too.
  cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DSTATION_WERROR=ON
  cmake --build build-clang -j "$jobs"
fi

if [ "${FUZZ:-1}" != "0" ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Asan -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DSTATION_FUZZ=ON -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target fuzz
  fuzz/run_fuzz.sh "${FUZZ_SECONDS:-45}" "$(( jobs < 8 ? jobs : 8 ))" build-fuzz
fi
