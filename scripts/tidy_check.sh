#!/usr/bin/env bash
# Runs the checks of .clang-tidy on the program's own sources (every file of
# src/ and tools/ in BUILD/compile_commands.json, or only the FILEs given)
# and fails on any finding. Usage: scripts/tidy_check.sh BUILD [FILE...]
# The build folder must have been built once: the window's sources include
# headers that Qt generates there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/tidy_check.sh BUILD [FILE...]}
shift

if ! command -v clang-tidy > /dev/null; then
  echo "tidy: clang-tidy is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; configure and build $build first" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(python3 - "$build/compile_commands.json" "$PWD" <<'PY'
import json, os, sys
root = os.path.realpath(sys.argv[2])
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in ("src", "tools") and rel not in seen:
        seen.add(rel)
        print(rel)
PY
  )
fi

# One file a run: clang-tidy 14 given several files reports va_lists of the
# later ones as uninitialised. The compile commands are GCC's: clang does
# not know some of its warning options, which is no finding.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "${jobs:-$(nproc)}" clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
    --extra-arg=-Wno-unknown-warning-option > "$log" 2> /dev/null || status=$?
if [ "$status" != "0" ]; then
  grep -E '(warning|error): ' "$log" | sort -u || tail -n 40 "$log"
  echo "tidy: $(grep -cE '(warning|error): ' "$log" | tr -d ' ') finding(s) in ${#files[@]} files" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files, no findings"
