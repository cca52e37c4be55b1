#!/usr/bin/env python3
"""The one table of scripts/bench: every benchmark's figure beside its floor,
from the JSON the benchmarks wrote in this run, plus the size report.

    bench_table.py --frame JSON --frame-single JSON --reader JSON --reader-wine JSON
                   --render JSON --startup JSON --exe EXE --floor-exe EXE [EXE...]
                   [--objdump TOOL]

The frame and native reader figures are the medians of Google Benchmark's
repetitions (real time). The reader under Wine gives the medians of its
rounds and, as its ratio, the median of the per-round ratios. The start-up
figures, one row per OpenGL and floor, are medians of the rounds, and their
ratio is the median of the per-round ratios of starts in the same round, with
the middle half of those ratios beside it.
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


def counters(path, name):
    """The user counters of a benchmark's median run, by counter name."""
    for run in json.loads(Path(path).read_text())["benchmarks"]:
        if run.get("aggregate_name") == "median" and re.sub(r"/.*$", "", run["run_name"]) == name:
            return {k: v for k, v in run.items() if k.startswith("resident_kB")}
    return {}


def imports(objdump, exe):
    out = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    return [line.split("DLL Name:")[1].strip() for line in out.splitlines() if "DLL Name:" in line]


# The start-up floors by the names of their exes.
FLOOR_LABELS = {"minimal_wgl.exe": "minimal WGL window", "plain_startup.exe": "required work, plainly"}


def floor_label(exe_name):
    return FLOOR_LABELS.get(exe_name, exe_name)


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


def load_note():
    one, five, _ = os.getloadavg()
    return f"load average {one:.2f} (1 min), {five:.2f} (5 min) on {os.cpu_count()} CPUs"


def steps_table(title, stamps):
    """The stamped builds side by side: each step's median time since the
    spawn, and in brackets the time since the program's step before (for the
    first step, the loader and the DLLs imported). A program without a step
    leaves its cell empty."""
    names = list(stamps)
    steps = []
    for name in names:
        # A step of its own goes after the step before it in its program.
        at = 0
        for step, _ in stamps[name]:
            if step not in steps:
                steps.insert(at, step)
            at = steps.index(step) + 1
    head = ["step"] + [f"{name} (ms)" for name in names]
    rows = [[step] for step in steps]
    for name in names:
        times = dict((step, ms) for step, ms in stamps[name])
        previous = 0.0
        for row, step in zip(rows, steps):
            if step not in times:
                row.append("")
                continue
            row.append(f"{times[step]:.0f} (+{times[step] - previous:.0f})")
            previous = times[step]
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    return "\n".join([title + ", medians since the spawn:", line(head),
                      "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + [line(r) for r in rows])


def main():
    parser = argparse.ArgumentParser()
    for name in ("frame", "frame-single", "reader", "reader-wine", "render", "startup", "exe"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--floor-exe", required=True, nargs="+")
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    args = parser.parse_args()

    rows = []
    missing = []

    def ratio_row(what, table, name, floor_name, label):
        if name not in table or floor_name not in table:
            missing.append(f"{what}: no '{name}' or '{floor_name}' in the benchmark's output")
            return
        (t, rate), (f, _) = table[name], table[floor_name]
        measured = fmt_time(t) + (f" ({rate / 1e6:.0f} MB/s)" if rate else "")
        rows.append((what, measured, f"{fmt_time(f)} ({label})", f"{t / f:.2f}"))

    # The program's frame (two display lists, one call per square and per
    # slot) against the same picture drawn per square in immediate mode, as
    # one immediate batch, and against a bare clear.
    for label, path in ((", llvmpipe threads", args.frame), (", one thread", args.frame_single)):
        frame = medians(path)
        for map_label, suffix in (("400 tiles", "full"), ("empty map", "empty")):
            what = f"frame, {map_label}{label}"
            ratio_row(what, frame, f"lists/{suffix}", f"immediate/{suffix}", "per-square immediate")
            ratio_row(what, frame, f"lists/{suffix}", f"batch/{suffix}", "one immediate batch")
            ratio_row(what, frame, f"lists/{suffix}", "floor", "glClear only")
    reader = medians(args.reader)
    wine = json.loads(Path(args.reader_wine).read_text())
    for name, label in (("realistic", "400 pairs as saved"), ("padded", "400 pairs after 8 MB of comments")):
        ratio_row(f"reading {label}, native", reader, f"load/{name}", f"bare/{name}", "bare block scan")
        ratio_row(f"reading {label}, native", reader, f"load/{name}", f"before/{name}",
                  "the reader before its listener")
        if name in wine:
            w = wine[name]
            rows.append((f"reading {label}, Wine", fmt_time(w["load_s"]),
                         f"{fmt_time(w['bare_s'])} (bare block scan)", f"{w['median_ratio']:.2f}"))
        else:
            missing.append(f"reader under Wine: no '{name}' in {args.reader_wine}")

    # tilvane-render's whole job per map over a batch of 1,000 maps against
    # the PNG encoding of the same pixels alone; its memory after the 100th
    # and the 1,000th map of one batch.
    render = {name.split("/")[0]: value for name, value in medians(args.render).items()}
    ratio_row("tilvane-render, per map over 1,000 maps", render, "batch", "encode", "PNG encoding alone")
    if "batch" in render and "encode" in render:
        rows[-1] = (rows[-1][0], f"{rows[-1][1]} ({1 / render['batch'][0]:.0f} maps/s)", *rows[-1][2:])
    # A picture at --scale 8 has 64 times the pixels of one at --scale 1,
    # but its repeated rows cost next to nothing to encode.
    ratio_row("tilvane-render --scale 8, per map", render, "scale8", "scale1", "the same at --scale 1")
    memory = counters(args.render, "batch")
    if memory:
        after_100, after_1000 = memory["resident_kB_after_100"], memory["resident_kB_after_1000"]
        rows.append(("tilvane-render, resident memory", f"{after_1000:.0f} kB after 1,000 maps",
                     f"{after_100:.0f} kB (after 100 maps)", f"{after_1000 / after_100:.2f}"))
    else:
        missing.append(f"tilvane-render: no memory counters in {args.render}")

    startup = json.loads(Path(args.startup).read_text())
    names = {"mesa": "Mesa WGL", "builtin": "Wine's GL"}
    for renderer, run in startup["renderers"].items():
        where = "on screen" if run["program_read_from"] == "the screen" else "offscreen"
        for floor in run["floors"]:
            rows.append((f"start-up to the board, {names.get(renderer, renderer)} ({where})",
                         f"{run['program_median_ms']:.0f} ms",
                         f"{floor['floor_median_ms']:.0f} ms ({floor_label(floor['name'])})",
                         f"{floor['median_ratio']:.2f} ({floor['ratio_q1']:.2f}-{floor['ratio_q3']:.2f})"))

    exe_size, exe_imports = os.path.getsize(args.exe), imports(args.objdump, args.exe)
    floors = [(floor_label(Path(exe).name), os.path.getsize(exe), imports(args.objdump, exe))
              for exe in args.floor_exe]
    for label, size, _ in floors:
        rows.append(("size of the exe", f"{exe_size} B", f"{size} B ({label})", f"{exe_size / size:.2f}"))
    for label, _, floor_imports in floors:
        rows.append(("DLLs imported", str(len(exe_imports)), f"{len(floor_imports)} ({label})",
                     f"{len(exe_imports) / len(floor_imports):.2f}"))

    print(f"\nImports of {Path(args.exe).name}: {', '.join(exe_imports)}")
    for exe, (_, _, floor_imports) in zip(args.floor_exe, floors):
        print(f"Imports of {Path(exe).name}: {', '.join(floor_imports)}")
    print(f"\nMachine: {machine(startup.get('renderer', 'unknown renderer') + ' (Wine 32-bit GL)')}")
    print(f"Start-up: {startup['rounds']} rounds of the programs in turns in each OpenGL, the "
          "median of the per-round ratios with their middle half in brackets; frames: medians of 5 "
          "repetitions; reading: medians of 9 repetitions natively and of "
          f"{max((w.get('rounds', 0) for w in wine.values()), default=0)} rounds under Wine")
    for renderer, run in startup["renderers"].items():
        print(f"  {names.get(renderer, renderer)}: {run['about']}; Tilvane's board read from "
              f"{run['program_read_from']}; " +
              ", ".join(f"{floor_label(f['name'])}'s frame from {f['read_from']}" for f in run["floors"]))
    print(f"Load while measuring: {load_note()}\n")
    widths = [max(len(r[i]) for r in rows + [("what", "measured", "floor", "ratio")]) for i in range(4)]
    line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(("what", "measured", "floor", "ratio")))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))
    for renderer, run in startup["renderers"].items():
        if "stamps" in run:
            print()
            print(steps_table(f"Start-up steps in {names.get(renderer, renderer)}", run["stamps"]))
    for problem in missing:
        print(f"bench_table: {problem}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
