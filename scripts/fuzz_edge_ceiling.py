#!/usr/bin/env python3
"""How many of a file's fuzzing edges lie outside exception paths.

Compiles each given source file as the fuzz build does (its command in
build/fuzz/compile_commands.json) to instrumented LLVM IR and counts, over the functions the file
defines (not the inline functions of headers), the coverage counters (libFuzzer's edges, the
figure `scripts/fuzz --coverage` divides by) and how many of them sit in blocks that only an
exception reaches: landing pads and the cleanups and re-throws behind them. Those run only when a
call throws; where the only calls that can throw are allocations, no input reaches them. Of the
edges outside exception paths it counts those that report undefined behaviour (a call of an
UndefinedBehaviorSanitizer handler), which run only on a finding. What is left is what a corpus
can reach at best.

Usage: scripts/fuzz_edge_ceiling.py [--functions] FILE...   (after `cmake --preset fuzz`)
--functions lists the figures of every function of each file as well.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
DEFINE = re.compile(r'^define (.*?)@("[^"]+"|[^(\s]+)\(')
LABEL = re.compile(r"^([\w.$-]+):")


def compile_to_ir(source, commands, out):
    entry = commands.get(os.path.realpath(source))
    if entry is None:
        raise SystemExit(f"{source}: not in build/fuzz/compile_commands.json")
    args = shlex.split(entry["command"])
    kept = []
    skip = False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True  # the object file, and the source that follows -c
        elif arg != "-g" and not arg.startswith("-W"):
            kept.append(arg)
    subprocess.run(kept + ["-S", "-emit-llvm", "-o", out, "-c", source], cwd=entry["directory"],
                   check=True)


def count(ir_path, per_function=None):
    functions = []
    current = None
    block = None
    for line in open(ir_path, encoding="utf-8", errors="replace"):
        found = DEFINE.match(line)
        if found:
            current = {"linkage": found.group(1), "name": found.group(2), "blocks": {}}
            block = "%entry"
            current["blocks"][block] = {"next": [], "counter": False, "report": False}
            functions.append(current)
            continue
        if current is None:
            continue
        if line.startswith("}"):
            current = None
            continue
        found = LABEL.match(line)
        if found:
            block = "%" + found.group(1)
            current["blocks"][block] = {"next": [], "counter": False, "report": False}
            continue
        text = line.strip()
        info = current["blocks"][block]
        if "__sancov_gen_" in text and ("load i8" in text or "store i8" in text):
            info["counter"] = True
        if "@__ubsan_handle_" in text:
            info["report"] = True
        # Normal successors only: an invoke's unwind label is an exception path.
        if text.startswith("br ") or text.startswith("switch ") or text.startswith("indirectbr"):
            info["next"] += re.findall(r"label (%[\w.$-]+)", text)
        elif text.startswith("i") and re.match(r"i\d+ [-\w]+, label", text):
            info["next"] += re.findall(r"label (%[\w.$-]+)", text)  # a switch case line
        elif "to label" in text:
            info["next"] += re.findall(r"to label (%[\w.$-]+)", text)
    edges = normal = reports = 0
    for function in functions:
        if "linkonce" in function["linkage"] or "module_ctor" in function["name"] \
                or "module_dtor" in function["name"]:
            continue
        seen = set()
        todo = ["%entry"]
        while todo:
            name = todo.pop()
            if name in seen or name not in function["blocks"]:
                continue
            seen.add(name)
            todo += function["blocks"][name]["next"]
        blocks = function["blocks"]
        counters = [name for name, info in blocks.items() if info["counter"]]
        inside = [name for name in counters if name in seen]
        reported = sum(1 for name in inside if blocks[name]["report"])
        edges += len(counters)
        normal += len(inside)
        reports += reported
        if per_function is not None and counters:
            per_function.append((function["name"].strip('"'), len(counters), len(inside),
                                 reported))
    return edges, normal, reports


def main():
    database = os.path.join(ROOT, "build", "fuzz", "compile_commands.json")
    commands = {os.path.realpath(os.path.join(e["directory"], e["file"])): e
                for e in json.load(open(database))}
    arguments = sys.argv[1:]
    functions = "--functions" in arguments
    arguments = [a for a in arguments if a != "--functions"]
    print("edges  outside exception paths  of which sanitizer reports  at best  file")
    with tempfile.TemporaryDirectory() as folder:
        for source in arguments:
            out = os.path.join(folder, "unit.ll")
            compile_to_ir(os.path.join(ROOT, source) if not os.path.isabs(source) else source,
                          commands, out)
            listed = [] if functions else None
            edges, normal, reports = count(out, listed)
            best = normal - reports
            share = 100.0 * best / edges if edges else 0.0
            print(f"{edges:5d}  {normal:5d}                    {reports:5d}"
                  f"                       {best:5d} ({share:4.1f}%)  {source}")
            if listed:
                names = subprocess.run(["c++filt"], input="\n".join(n[0] for n in listed),
                                       capture_output=True, text=True).stdout.splitlines()
                for (_, total, inside, reported), name in zip(listed, names):
                    print(f"    {total:5d}  {inside:5d}  {reported:5d}  {name}")


if __name__ == "__main__":
    main()
