#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the station and runs the whole test
# suite: once in the normal build, then once under AddressSanitizer and
# UndefinedBehaviorSanitizer (skip that pass with SANITIZE=0), then every
# fuzz target for FUZZ_SECONDS (45) each under both sanitizers, several at
# once (skip with FUZZ=0).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

if [ "${SANITIZE:-1}" != "0" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Asan -DSTATION_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
     UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
fi

if [ "${FUZZ:-1}" != "0" ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Asan -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DSTATION_FUZZ=ON -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target fuzz
  fuzz/run_fuzz.sh "${FUZZ_SECONDS:-45}" "$(( jobs < 8 ? jobs : 8 ))" build-fuzz
fi
