#!/usr/bin/env bash
# Checks that every C++ file under src/, tests/, bench/ and tools/ is laid out
# as the repository's .clang-format says; lists the files that are not and
# fails. Changes nothing: scripts/format_tree.sh rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format > /dev/null; then
  echo "style: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- src tests bench tools |
                     grep -E '\.(cpp|h|c)$' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ ${#files[@]} -eq 0 ]; then
  echo "style: no C++ files found (run it in the git checkout)" >&2
  exit 2
fi
bad=$(printf '%s\0' "${files[@]}" |
      xargs -0 -n 16 -P "${jobs:-$(nproc)}" sh -c 'for f; do
        clang-format --style=file --dry-run -Werror "$f" > /dev/null 2>&1 || echo "$f"; done' sh |
      sort)
if [ -n "$bad" ]; then
  head -n 40 <<< "$bad" | sed 's/^/style: not formatted: /'
  echo "style: $(echo "$bad" | wc -l) of ${#files[@]} files differ from .clang-format;" \
       "scripts/format_tree.sh formats them" >&2
  exit 1
fi
echo "style: ${#files[@]} files formatted"
