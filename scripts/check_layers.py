#!/usr/bin/env python3
"""Checks that includes under src/ run only downward through the layers.

Every file belongs to a layer by its folder. A file may include headers of
its own layer and of any lower one; an include of a higher layer, or of a
layer beside it on the same floor, is an error. The report lists the
layers, the edges between them with their include counts, and whether the
layer graph has a cycle.

  check_layers.py [--src DIR] [--report-only]

Exit status 1 when an include runs upward or sideways (0 with
--report-only, which prints the same report).
"""

import argparse
import os
import re
import sys
from collections import defaultdict

# Floors from the bottom up; layers on the same floor may not include each
# other.
FLOORS = [
    ["platform"],
    ["core"],
    ["audio", "radio"],
    ["ale"],
    ["datalink"],
    ["services", "commands"],
    ["station"],
    ["headless", "ui"],
]

# Folder (relative to src/, '/'-separated) to layer; the longest prefix wins.
FOLDERS = {
    "platform": "platform",
    "core": "core",
    "audio": "audio",
    "radio": "radio",
    "ale": "ale",
    "datalink": "datalink",
    "datalink/quelm": "services",
    "datalink/mail": "services",
    "commands": "commands",
    "station": "station",
    "headless.cpp": "headless",
    "headless.h": "headless",
    "main_headless.cpp": "headless",
    "ui": "ui",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")


def floor_of(layer):
    for n, floor in enumerate(FLOORS):
        if layer in floor:
            return n
    raise KeyError(layer)


def layer_of(rel):
    best = None
    for folder, layer in FOLDERS.items():
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, layer)
    return best[1] if best else None


def resolve(src, including_rel, target):
    """The included file relative to src/, or None for a system header."""
    here = os.path.dirname(including_rel)
    for candidate in (os.path.join(here, target), target):
        path = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(src, path)):
            return path.replace(os.sep, "/")
    return None


def scan(src):
    edges = defaultdict(int)
    bad = []
    unmapped = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/")
            from_layer = layer_of(rel)
            if from_layer is None:
                unmapped.append(rel)
                continue
            with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(src, rel, m.group(1))
                    if target is None:
                        continue
                    to_layer = layer_of(target)
                    if to_layer is None:
                        unmapped.append(target)
                        continue
                    if to_layer == from_layer:
                        continue
                    edges[(from_layer, to_layer)] += 1
                    if floor_of(to_layer) >= floor_of(from_layer):
                        bad.append((rel, lineno, m.group(1), from_layer, to_layer))
    return edges, bad, sorted(set(unmapped))


def find_cycle(edges):
    graph = defaultdict(set)
    for (a, b) in edges:
        graph[a].add(b)
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", default=os.path.join(os.path.dirname(__file__), "..", "src"))
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()
    src = os.path.normpath(args.src)

    edges, bad, unmapped = scan(src)

    print("layers, bottom up (one line per floor):")
    for n, floor in enumerate(FLOORS):
        print(f"  {n}: {' '.join(floor)}")
    print("edges (layer -> layer: includes):")
    for (a, b), count in sorted(edges.items(), key=lambda e: (floor_of(e[0][0]), e[0])):
        mark = "" if floor_of(b) < floor_of(a) else "   <- UPWARD" if floor_of(b) > floor_of(a) else "   <- SIDEWAYS"
        print(f"  {a} -> {b}: {count}{mark}")
    cycle = find_cycle(edges)
    if cycle:
        print("cycle: " + " -> ".join(cycle))
    else:
        print("cycle: none")
    for rel in unmapped:
        print(f"file in no layer: {rel}")
    for rel, lineno, target, a, b in bad:
        print(f"src/{rel}:{lineno}: includes \"{target}\" ({a} -> {b})")
    failed = bool(bad or unmapped)
    print(f"{len(bad)} include(s) against the layers")
    return 1 if failed and not args.report_only else 0


if __name__ == "__main__":
    sys.exit(main())
