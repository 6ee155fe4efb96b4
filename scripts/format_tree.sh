#!/usr/bin/env bash
# Formats every C++ file under src/, tests/, bench/ and tools/ in place with
# the repository's .clang-format: the files scripts/style_check.sh checks.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z --cached --others --exclude-standard -- src tests bench tools |
  grep -z -E '\.(cpp|h|c)$' | xargs -0 -n 16 -P "$(nproc)" clang-format --style=file -i
