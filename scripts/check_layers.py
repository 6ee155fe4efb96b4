#!/usr/bin/env python3
"""Checks that includes under src/ run only downward through the layers.

Every file belongs to a layer by its folder. A file may include headers of
its own layer and of any lower one; an include of a higher layer, or of a
layer beside it on the same floor, is an error. The report lists the
layers, the edges between them with their include counts, and whether the
layer graph has a cycle.

A layer may be split into rooms, one sub-folder each, in an order from the
bottom up (ROOMS). Inside such a layer every file sits in a room, and a
file includes headers of its own room and of the rooms below it; an
include of a room above is an error unless ROOM_EXCEPTIONS lists it, with
what it is there for. A listed exception whose file no longer has that
include is an error too, so that the list only shrinks.

  check_layers.py [--src DIR] [--report-only]
                  [--room-exception FILE HEADER]...

Some files of one folder call each other along a chain (CHAINS): a file,
STEM.h or STEM.cpp, includes the headers of its own stem and of the stems
below it only, so that no call runs back up (each function is declared in
its own file's header).

--room-exception lists an exception for this run in place of
ROOM_EXCEPTIONS (both relative to DIR), for a tree other than the
station's; give it once for each.

Exit status 1 when an include runs upward or sideways, back up the
rooms of a layer or back up a chain (0 with --report-only, which prints the same report).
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

# The rooms of a layer, sub-folders of its folder, from the bottom up.
ROOMS = {
    "ale": [
        # Golay code, ALE and AQC-ALE word layout, cipher, timers, link
        # quality, and the hooks to the layers and rooms above.
        "coding",
        # The trace, the frame composer, the word sender and its queue.
        "send",
        # Linking protection on the air.
        "protection",
        # Word reception and the symbols sent.
        "words",
        # The frame parser, received frames, commands and data messages.
        "frames",
        # The link controller, its state machine and the calls.
        "link",
        # The AQC-ALE frame form.
        "aqc",
    ],
}

# Includes that still run back up the rooms: (including file, included
# header) relative to src/, and what the include is there for: each waits
# for a hook installed at start-up (ale/coding/ale_room_hooks.h), or for
# its header split. None are left; the list stays for the check of a tree
# that still has some (--room-exception).
ROOM_EXCEPTIONS = {}

# Files of one folder (relative to src/) that call each other one way: the
# stems of their names from the bottom up.
CHAINS = {
    # The serial-tone receiver: its state, events and reset; the timing loop
    # and the signal tests; demodulation and decoding; the data step; the
    # acquisition; the front end and the block step.
    "audio/m110": ["m110_rx_state", "m110_rx_signal", "m110_rx_demod", "m110_rx_data", "m110_acquire", "m110_rx"],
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


def room_of(rel):
    """(layer, room) of a file in a layer with rooms; room None outside them."""
    layer = layer_of(rel)
    if layer not in ROOMS:
        return None
    folder = next(f for f, l in FOLDERS.items() if l == layer)
    rest = rel[len(folder) + 1:]
    room = rest.split("/")[0] if "/" in rest else None
    return (layer, room if room in ROOMS[layer] else None)


def chain_of(rel):
    """(folder, stem index) of a file on a chain, or None."""
    folder, name = os.path.split(rel)
    stems = CHAINS.get(folder)
    stem = os.path.splitext(name)[0]
    if stems is None or stem not in stems:
        return None
    return (folder, stems.index(stem))


def resolve(src, including_rel, target):
    """The included file relative to src/, or None for a system header."""
    here = os.path.dirname(including_rel)
    for candidate in (os.path.join(here, target), target):
        path = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(src, path)):
            return path.replace(os.sep, "/")
    return None


def scan(src, exceptions):
    edges = defaultdict(int)
    bad = []
    unmapped = []
    rooms = Rooms(exceptions)
    chains = Chains()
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
            rooms.file(rel)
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
                        rooms.include(rel, lineno, m.group(1), target)
                        chains.include(rel, lineno, m.group(1), target)
                        continue
                    edges[(from_layer, to_layer)] += 1
                    if floor_of(to_layer) >= floor_of(from_layer):
                        bad.append((rel, lineno, m.group(1), from_layer, to_layer))
    rooms.finish()
    return edges, bad, sorted(set(unmapped)), rooms, chains


class Rooms:
    """The includes between the rooms of the layers that have them."""

    def __init__(self, exceptions):
        self.exceptions = exceptions
        self.edges = defaultdict(int)
        self.excepted = defaultdict(int)
        self.back = []
        self.roomless = []
        self.seen = set()
        self.present = set()

    def file(self, rel):
        where = room_of(rel)
        if where is not None and where[1] is None:
            self.roomless.append(rel)
        self.present.add(rel)

    def include(self, rel, lineno, written, target):
        a, b = room_of(rel), room_of(target)
        if a is None or a[1] is None or b is None or b[1] is None or a == b:
            return
        layer = a[0]
        self.edges[(layer, a[1], b[1])] += 1
        order = ROOMS[layer]
        if order.index(b[1]) <= order.index(a[1]):
            return
        if (rel, target) in self.exceptions:
            self.seen.add((rel, target))
            self.excepted[(layer, a[1], b[1])] += 1
        else:
            self.back.append((rel, lineno, written, a[1], b[1]))

    def finish(self):
        # An exception whose file is here but no longer has the include.
        self.stale = sorted(k for k in self.exceptions if k[0] in self.present and k not in self.seen)

    def failed(self):
        return bool(self.back or self.roomless or self.stale)

    def report(self):
        for layer, order in ROOMS.items():
            print(f"rooms of {layer}, bottom up: {' '.join(order)}")
        print("edges between rooms (layer: room -> room: includes):")
        for (layer, a, b), count in sorted(
                self.edges.items(), key=lambda e: (e[0][0], ROOMS[e[0][0]].index(e[0][1]),
                                                   ROOMS[e[0][0]].index(e[0][2]))):
            order = ROOMS[layer]
            mark = ""
            if order.index(b) > order.index(a):
                listed = self.excepted[(layer, a, b)]
                mark = f"   <- BACK ({listed} listed)" if listed == count else \
                    f"   <- BACK ({count - listed} not listed)"
            print(f"  {layer}: {a} -> {b}: {count}{mark}")
        for rel in self.roomless:
            print(f"file in no room: {rel}")
        for rel, target in self.stale:
            print(f"src/{rel}: no longer includes \"{target}\": remove its room exception")
        for rel, lineno, target, a, b in self.back:
            print(f"src/{rel}:{lineno}: includes \"{target}\" (back up the rooms: {a} -> {b})")
        print(f"{len(self.back)} include(s) against the rooms, {sum(self.excepted.values())} listed as exceptions")


class Chains:
    """The includes between the files of each chain."""

    def __init__(self):
        self.edges = defaultdict(int)
        self.back = []

    def include(self, rel, lineno, written, target):
        a, b = chain_of(rel), chain_of(target)
        if a is None or b is None or a[0] != b[0] or a[1] == b[1]:
            return
        stems = CHAINS[a[0]]
        self.edges[(a[0], a[1], b[1])] += 1
        if b[1] > a[1]:
            self.back.append((rel, lineno, written, stems[a[1]], stems[b[1]]))

    def failed(self):
        return bool(self.back)

    def report(self):
        for folder, stems in CHAINS.items():
            print(f"chain of {folder}, bottom up: {' '.join(stems)}")
        print("edges along the chains (folder: file -> file: includes):")
        for (folder, a, b), count in sorted(self.edges.items()):
            stems = CHAINS[folder]
            mark = "   <- BACK" if b > a else ""
            print(f"  {folder}: {stems[a]} -> {stems[b]}: {count}{mark}")
        for rel, lineno, target, a, b in self.back:
            print(f"src/{rel}:{lineno}: includes \"{target}\" (back up the chain: {a} -> {b})")
        print(f"{len(self.back)} include(s) against the chains")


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
    parser.add_argument("--room-exception", nargs=2, action="append", metavar=("FILE", "HEADER"))
    args = parser.parse_args()
    src = os.path.normpath(args.src)
    exceptions = ROOM_EXCEPTIONS
    if args.room_exception:
        exceptions = {(rel, target): "given on the command line" for rel, target in args.room_exception}

    edges, bad, unmapped, rooms, chains = scan(src, exceptions)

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
    chains.report()
    rooms.report()
    failed = failed or rooms.failed() or chains.failed()
    return 1 if failed and not args.report_only else 0


if __name__ == "__main__":
    sys.exit(main())
