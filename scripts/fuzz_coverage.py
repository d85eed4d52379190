#!/usr/bin/env python3
"""Per-file edge coverage of one fuzz target's corpus, from libFuzzer's -print_coverage lines.

Reads the target's output on standard input and prints, for every file of the project (files
under ROOT, outside build/ and fuzz/), the edges reached and the edges there are, sorted by
path. Usage: fuzz_target -runs=0 -print_coverage=1 CORPUS 2>&1 | fuzz_coverage.py ROOT
"""
import os
import re
import sys

root = os.path.realpath(sys.argv[1])
line = re.compile(r"^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) .* (/\S+):\d+$")
files = {}
for text in sys.stdin:
    found = line.match(text.rstrip("\n"))
    if not found:
        continue
    path = os.path.normpath(found.group(3))
    if not path.startswith(root + os.sep):
        continue
    relative = os.path.relpath(path, root)
    if relative.startswith(("build" + os.sep, "fuzz" + os.sep, "tests" + os.sep)):
        continue
    reached, total = files.get(relative, (0, 0))
    files[relative] = (reached + int(found.group(1)), total + int(found.group(2)))

all_reached = sum(r for r, _ in files.values())
all_total = sum(t for _, t in files.values())
for relative in sorted(files):
    reached, total = files[relative]
    share = 100.0 * reached / total if total else 0.0
    print(f"{share:5.1f}%  {reached:6d}/{total:<6d} {relative}")
if all_total:
    print(f"{100.0 * all_reached / all_total:5.1f}%  {all_reached:6d}/{all_total:<6d} all files reached")
