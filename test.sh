#!/usr/bin/env bash
# Sets up a fresh Debian machine, checks the C++ files' layout against
# .clang-format (skip with STYLE=0), builds the station, runs the checks of
# .clang-tidy on the program's sources (skip with TIDY=0) and runs the whole
# test suite: once in the normal build, then once under AddressSanitizer and
# UndefinedBehaviorSanitizer (skip that pass with SANITIZE=0), then the
# engine's test programs under ThreadSanitizer (skip with TSAN=0), then a
# build of the whole tree with clang (skip with CLANG=0), then every
# fuzz target for FUZZ_SECONDS (45) each under both sanitizers, several at
# once, built with clang (skip with FUZZ=0). Warnings are errors throughout.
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
  jobs="$jobs" scripts/tidy_check.sh build
fi

(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

if [ "${SANITIZE:-1}" != "0" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Asan -DSTATION_BENCH=OFF -DSTATION_WERROR=ON
  cmake --build build-asan -j "$jobs"
  (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
     UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
fi

if [ "${TSAN:-1}" != "0" ]; then
  # The test programs, each split into shards that run side by side. The
  # kill -9 test of the daily log forks a child that starts threads, which
  # ThreadSanitizer does not support. Qt is not built with the sanitizer:
  # what its own threads do among themselves is not reported. Not yet here:
  # the two-station tests (the test station writes key slots the receiver
  # reads under its own lock), the window tests (a test writes settings
  # while the engine runs) and the simulator's (one word-receiver test
  # depends on what ran before it in the same process).
  tsan_programs=(test_core:1 test_ale:4 test_datalink:2 test_radio:2 test_audio:2 test_commands:1
                 test_platform:1)
  tsan_skip="-DailyLog.KillNineLosesNothingLoggedASecondBeforeTheKill"
  tsan_targets=()
  for entry in "${tsan_programs[@]}"; do tsan_targets+=("$(basename "${entry%%:*}")"); done
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Tsan -DSTATION_BENCH=OFF -DSTATION_WERROR=ON
  cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
  (
    cd build-tsan
    names=()
    pids=()
    for entry in "${tsan_programs[@]}"; do
      p=${entry%%:*}
      shards=${entry##*:}
      for ((i = 0; i < shards; i++)); do
        log="$(basename "$p").$i.tsan.log"
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i QT_QPA_PLATFORM=offscreen \
          TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
          ./"$p" --gtest_brief=1 --gtest_filter="$tsan_skip" > "$log" 2>&1 &
        pids+=($!)
        names+=("$(basename "$p") shard $((i + 1))/$shards:$log")
      done
    done
    failed=0
    for i in "${!pids[@]}"; do
      name=${names[$i]%%:*}
      log=${names[$i]##*:}
      if wait "${pids[$i]}"; then
        echo "ThreadSanitizer: $name passed ($(grep -a -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" | tail -n1))"
      else
        echo "ThreadSanitizer: $name FAILED"; tail -n 80 "$log"; failed=1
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
