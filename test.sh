#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the station and runs the whole test
# suite: once in the normal build, then once under AddressSanitizer and
# UndefinedBehaviorSanitizer (skip that pass with SANITIZE=0).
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
