#!/usr/bin/env python3
"""Splits one GoogleTest program's tests into shards of about equal time.

GoogleTest's own sharding deals tests out in turn, so two of the longest
tests can land in one shard while another finishes in a tenth of the time.
This reads the times ctest recorded for the same tests in another build
(its Testing/Temporary/CTestCostData.txt) and gives each test, longest
first, to the shard with the least time so far. A test with no recorded
time counts as the median of those that have one.

  shard_by_cost.py PROGRAM SHARDS COSTFILE [--exclude NAME ...]

Prints one --gtest_filter value per line, one line per shard (a shard with
no test gets a filter that matches none). Without a cost file, or when the
program lists no tests, it exits 1 and the caller falls back to
GoogleTest's own sharding.
"""

import argparse
import os
import statistics
import subprocess
import sys


def list_tests(program):
    """The full names of the program's tests, as --gtest_filter takes them."""
    out = subprocess.run([program, "--gtest_list_tests"], check=True, capture_output=True, text=True).stdout
    names = []
    suite = None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        elif suite is not None:
            names.append(suite + line.split("#")[0].strip())
    return names


def read_costs(path):
    """Test name to its recorded average seconds."""
    costs = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line == "---":
                break  # the failed tests' list follows
            parts = line.rsplit(" ", 2)
            if len(parts) == 3:
                try:
                    costs[parts[0]] = float(parts[2])
                except ValueError:
                    pass
    return costs


def split(names, costs, shards):
    known = [costs[n] for n in names if n in costs]
    default = statistics.median(known) if known else 1.0
    weighted = sorted(((costs.get(n, default), n) for n in names), key=lambda p: (-p[0], p[1]))
    loads = [0.0] * shards
    members = [[] for _ in range(shards)]
    for cost, name in weighted:
        k = min(range(shards), key=lambda i: loads[i])
        loads[k] += cost
        members[k].append(name)
    return members


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("shards", type=int)
    parser.add_argument("costfile")
    parser.add_argument("--exclude", action="append", default=[])
    args = parser.parse_args()
    if args.shards < 1 or not os.path.isfile(args.costfile):
        return 1
    names = [n for n in list_tests(args.program) if n not in args.exclude]
    if not names:
        return 1
    for members in split(names, read_costs(args.costfile), args.shards):
        print(":".join(members) if members else "-*")
    return 0


if __name__ == "__main__":
    sys.exit(main())
