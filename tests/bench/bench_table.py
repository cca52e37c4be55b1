#!/usr/bin/env python3
"""The one table of scripts/bench: every benchmark's figure beside its floor,
from the JSON the benchmarks wrote in this run, plus the size report.

    bench_table.py --frame JSON --frame-single JSON --reader JSON --startup JSON
                   --exe EXE --floor-exe EXE [--objdump TOOL]

The frame and reader figures are the medians of Google Benchmark's
repetitions (real time); the start-up figures, one row per OpenGL, are
medians of the rounds, and their ratio is the median of the per-round ratios
of adjacent starts, with the middle half of those ratios beside it.
"""
import argparse
import json
import os
import re
import subprocess
import sys
from pathlib import Path


def medians(path):
    """Median real time per iteration in seconds, and bytes/s, by benchmark name."""
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    found = {}
    for run in json.loads(Path(path).read_text())["benchmarks"]:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") == "median":
            name = re.sub(r"/real_time$", "", run["run_name"])
            found[name] = (run["real_time"] * scale[run["time_unit"]], run.get("bytes_per_second"))
    return found


def imports(objdump, exe):
    out = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    return [line.split("DLL Name:")[1].strip() for line in out.splitlines() if "DLL Name:" in line]


def fmt_time(seconds):
    if seconds >= 0.1:
        return f"{seconds * 1e3:.0f} ms"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds * 1e6:.0f} µs"


def machine(renderer):
    cpu = "unknown CPU"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    return f"{os.cpu_count()} CPUs ({cpu}), {renderer}"


def main():
    parser = argparse.ArgumentParser()
    for name in ("frame", "frame-single", "reader", "startup", "exe", "floor-exe"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    args = parser.parse_args()

    rows = []
    missing = []

    def ratio_row(what, table, name, floor_name, floor_label):
        if name not in table or floor_name not in table:
            missing.append(f"{what}: no '{name}' or '{floor_name}' in the benchmark's output")
            return
        (t, rate), (f, _) = table[name], table[floor_name]
        measured = fmt_time(t) + (f" ({rate / 1e6:.0f} MB/s)" if rate else "")
        rows.append((what, measured, f"{fmt_time(f)} ({floor_label})", f"{t / f:.2f}"))

    for label, path in (("", args.frame), (", LP_NUM_THREADS=0", args.frame_single)):
        frame = medians(path)
        ratio_row(f"frame, 400 tiles{label}", frame, "lists/full", "floor", "glClear only")
        ratio_row(f"frame, empty map{label}", frame, "lists/empty", "floor", "glClear only")
    reader = medians(args.reader)
    ratio_row("reading an 8 MB map file", reader, "load", "bare", "fread + memchr")

    startup = json.loads(Path(args.startup).read_text())
    names = {"mesa": "Mesa WGL", "builtin": "Wine's GL"}
    for renderer, run in startup["renderers"].items():
        where = "on screen" if run["program_read_from"] == "the screen" else "offscreen"
        rows.append((f"start-up to the board, {names.get(renderer, renderer)} ({where})",
                     f"{run['program_median_ms']:.0f} ms",
                     f"{run['floor_median_ms']:.0f} ms (minimal WGL window)",
                     f"{run['median_ratio']:.2f} ({run['ratio_q1']:.2f}-{run['ratio_q3']:.2f})"))

    exe_size, floor_size = os.path.getsize(args.exe), os.path.getsize(args.floor_exe)
    exe_imports, floor_imports = imports(args.objdump, args.exe), imports(args.objdump, args.floor_exe)
    rows.append(("size of the exe", f"{exe_size} B", f"{floor_size} B (minimal WGL window)",
                 f"{exe_size / floor_size:.2f}"))
    rows.append(("DLLs imported", str(len(exe_imports)), f"{len(floor_imports)} (minimal WGL window)",
                 f"{len(exe_imports) / len(floor_imports):.2f}"))

    print(f"\nImports of {Path(args.exe).name}: {', '.join(exe_imports)}")
    print(f"Imports of {Path(args.floor_exe).name}: {', '.join(floor_imports)}")
    print(f"\nMachine: {machine(startup.get('renderer', 'unknown renderer') + ' (Wine 32-bit GL)')}")
    print(f"Start-up: {startup['rounds']} rounds of the two programs in turns in each OpenGL, the "
          "median of the per-round ratios with their middle half in brackets; frames and reading: "
          "medians of 5 repetitions")
    for renderer, run in startup["renderers"].items():
        print(f"  {names.get(renderer, renderer)}: {run['about']}; Tilvane's board read from "
              f"{run['program_read_from']}, the minimal window's frame from {run['floor_read_from']}")
    print()
    widths = [max(len(r[i]) for r in rows + [("what", "measured", "floor", "ratio")]) for i in range(4)]
    line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(("what", "measured", "floor", "ratio")))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))
    for problem in missing:
        print(f"bench_table: {problem}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
