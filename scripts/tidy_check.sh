#!/usr/bin/env bash
# Runs the checks of .clang-tidy on the program's own sources, its tests and
# its benchmarks (every file of src/, tools/, tests/ and bench/ in
# BUILD/compile_commands.json, or only the FILEs given) and fails on any
# finding. Usage: scripts/tidy_check.sh BUILD [--since REV | FILE...]
# With --since REV: every file of src/ and tools/, and of tests/ and bench/
# only those changed since REV (the whole of tests/ and bench/ takes about
# five times as long as the program's sources).
# The build folder must have been built once: the window and its tests
# include headers that Qt generates there. tests/layers/ is left out: its
# probes are the layer check's fixtures, and one must not compile.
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

# One compile command a file: clang-tidy runs every command the database
# holds for a file (the tests' main is in nine programs), and from the
# second on clang-tidy 14 reports the file's va_lists as uninitialised.
# The first command of each file goes into a database of its own, without
# the test programs' precompiled header: the file GCC made is no header
# clang can read, and each test includes what it needs itself.
db=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$db" "$log"' EXIT
mapfile -t listed < <(python3 - "$build/compile_commands.json" "$PWD" "$db/compile_commands.json" <<'PY'
import json, os, re, sys
root = os.path.realpath(sys.argv[2])
pch = re.compile(r" -Winvalid-pch| -include \S*cmake_pch\.hxx")
seen = set()
entries = []
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    # A layer's source is compiled through a file that includes it from the
    # layer's folder (CMakeLists.txt): checked as the source itself.
    build_dir, sep, rel_in_layer = path.partition(os.sep + "layer-sources" + os.sep)
    if sep:
        source = os.path.realpath(os.path.join(build_dir, "layer-include", rel_in_layer))
        named = os.path.join(entry["directory"], entry["file"])
        if "command" in entry:
            entry["command"] = entry["command"].replace(named, source).replace(path, source)
        if "arguments" in entry:
            entry["arguments"] = [source if a in (named, path) else a for a in entry["arguments"]]
        entry["file"] = path = source
    if path in seen:
        continue
    seen.add(path)
    if "command" in entry:
        entry["command"] = pch.sub("", entry["command"])
    entries.append(entry)
    rel = os.path.relpath(path, root)
    parts = rel.split(os.sep)
    if parts[0] in ("src", "tools", "tests", "bench") and parts[:2] != ["tests", "layers"]:
        print(rel)
json.dump(entries, open(sys.argv[3], "w"))
PY
)
if [ "${1:-}" = "--since" ]; then
  since=${2:?usage: scripts/tidy_check.sh BUILD --since REV}
  files=()
  if changed=$(git diff --name-only "$since" -- tests bench 2> /dev/null); then
    for f in "${listed[@]}"; do
      case $f in
        src/* | tools/*) files+=("$f") ;;
        *) if grep -qxF -- "$f" <<< "$changed"; then files+=("$f"); fi ;;
      esac
    done
  else
    echo "tidy: no revision $since here; tests/ and bench/ not checked" >&2
    for f in "${listed[@]}"; do
      case $f in src/* | tools/*) files+=("$f") ;; esac
    done
  fi
elif [ $# -gt 0 ]; then
  files=("$@")
else
  files=("${listed[@]}")
fi

# One file a run: clang-tidy 14 given several files reports va_lists of the
# later ones as uninitialised. The compile commands are GCC's: clang does
# not know some of its warning options, which is no finding.
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "${jobs:-$(nproc)}" clang-tidy -p "$db" --quiet --warnings-as-errors='*' \
    --extra-arg=-Wno-unknown-warning-option > "$log" 2> /dev/null || status=$?
if [ "$status" != "0" ]; then
  grep -E '(warning|error): ' "$log" | sort -u || tail -n 40 "$log"
  echo "tidy: $(grep -cE '(warning|error): ' "$log" | tr -d ' ') finding(s) in ${#files[@]} files" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files, no findings"
