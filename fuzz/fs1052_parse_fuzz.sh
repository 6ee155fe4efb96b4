#!/usr/bin/env bash
# Builds the data-link parser fuzz target with clang (libFuzzer, ASan and
# UBSan) and runs it for a bounded time. Usage: fuzz/fs1052_parse_fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out/fs1052_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc fuzz/fs1052_parse_fuzz.cpp src/datalink/fs1052/*.cpp -o "$out/fs1052_parse_fuzz"
"$out/fs1052_parse_fuzz" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
  "$out/fs1052_corpus"
