#!/usr/bin/env python3
"""Runs every benchmark that a ratio script declares and prints one table of their rows, then
draws their cost curves with gnuplot (scripts/bench.sh builds the release preset first).

Usage: python3 bench/run_all.py BUILD_FOLDER [--quick] [--only TEXT] [--plots FOLDER]
  --quick       each script's quick flags (fewer repetitions, smaller files); the plots then go
                to BUILD_FOLDER/bench-results/plots unless --plots says otherwise
  --only TEXT   only the scripts whose path holds TEXT (e.g. "build" redraws the build curves)
  --plots DIR   where the PNG files go (default docs/performance/ for a full run)

A ratio script is any bench/<folder>/<name>_ratios.py; bench/ratio_report.py says what it
declares. The JSON reports, the table (table.md) and the curves' data stay in
BUILD_FOLDER/bench-results/.
"""
import argparse
import glob
import importlib.util
import os
import platform
import shutil
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
import ratio_report  # noqa: E402


def ratio_scripts(only):
    paths = sorted(glob.glob(os.path.join(BENCH, "**", "*_ratios.py"), recursive=True))
    return [p for p in paths if only is None or only in os.path.relpath(p, ROOT)]


def load_module(path):
    name = os.path.splitext(os.path.basename(path))[0]
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_program(build, run, quick, out):
    """Runs one declared program into the JSON report `out`; its console output goes beside it.
    False, with the reason printed, when it fails."""
    program = os.path.join(build, run.program)
    arguments = run.quick if quick and run.quick is not None else run.arguments
    command = [program, f"--benchmark_out={out}", "--benchmark_out_format=json"] + list(arguments)
    with open(out + ".log", "w") as log:
        finished = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT)
    if finished.returncode != 0 or not os.path.exists(out):
        print(f"  {run.program} failed (exit {finished.returncode}); see {out}.log", flush=True)
        return False
    return True


def machine():
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(line.split(":", 1)[1].strip() for line in info if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    with open("/proc/meminfo") as info:
        memory = int(next(line.split()[1] for line in info if line.startswith("MemTotal"))) / 1024 / 1024
    temporary = os.environ.get("TMPDIR") or "/tmp"
    filesystem = subprocess.run(["df", "-T", temporary], capture_output=True, text=True).stdout.splitlines()[-1].split()
    return (f"{os.cpu_count()} x {cpu}, {memory:.0f} GiB, Linux {platform.release()}, {temporary} on "
            f"{filesystem[1]} ({filesystem[0]}), load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


def gnuplot_escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def draw(curve, data_folder, plots):
    """Writes the curve's points beside the reports and draws plots/<name>.png."""
    series = [(label, points) for label, points in curve.series.items() if points]
    if not series:
        return None
    data = os.path.join(data_folder, curve.name + ".dat")
    with open(data, "w") as out:
        for label, points in series:
            out.write(f"# {label}\n")
            out.writelines(f"{x} {y}\n" for x, y in points)
            out.write("\n\n")
    png = os.path.join(plots, curve.name + ".png")
    script = [
        'set terminal pngcairo size 900,560 font "sans,11"',
        f'set output "{gnuplot_escape(png)}"',
        f'set title "{gnuplot_escape(curve.title)}"',
        f'set xlabel "{gnuplot_escape(curve.x_label)}"',
        f'set ylabel "{gnuplot_escape(curve.y_label)}"',
        "set grid", "set key below", "set rmargin 8", "set yrange [0:*]" if not curve.log_y else "",
        "set logscale x" if curve.log_x else "", "set logscale y" if curve.log_y else "",
        "plot " + ", ".join(f'"{gnuplot_escape(data)}" index {i} with linespoints lw 2 title "{gnuplot_escape(label)}"'
                            for i, (label, _) in enumerate(series)),
    ]
    subprocess.run(["gnuplot"], input="\n".join(line for line in script if line), text=True, check=True)
    return png


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only")
    parser.add_argument("--plots")
    options = parser.parse_args()
    results = os.path.join(options.build, "bench-results")
    os.makedirs(results, exist_ok=True)
    plots = options.plots or (os.path.join(results, "plots") if options.quick else os.path.join(ROOT, "docs", "performance"))
    os.makedirs(plots, exist_ok=True)
    started = time.monotonic()
    print(f"machine: {machine()}", flush=True)

    sections, curves = [], []
    for path in ratio_scripts(options.only):
        module = load_module(path)
        title = os.path.relpath(path, BENCH)
        reports = []
        for index, run in enumerate(module.RUNS):
            out = os.path.join(results, f"{os.path.splitext(os.path.basename(path))[0]}-{index}.json")
            began = time.monotonic()
            print(f"running {run.program} for {title} ...", flush=True)
            if not run_program(options.build, run, options.quick, out):
                reports = None
                break
            print(f"  {time.monotonic() - began:.0f} s", flush=True)
            reports.append(out)
        if reports is None:
            sections.append((title, [ratio_report.unmeasured(f"{title}: a program failed")]))
            continue
        sections.append((title, module.rows(reports)))
        if hasattr(module, "curves"):
            curves += module.curves(reports)

    lines = ratio_report.table_lines(sections)
    with open(os.path.join(results, "table.md"), "w") as out:
        out.write("\n".join(lines) + "\n")
    print()
    print("\n".join(lines))
    if curves:
        if shutil.which("gnuplot") is None:
            print("\nno gnuplot here (scripts/ensure-deps.sh installs gnuplot-nox): no plots drawn")
        else:
            drawn = [draw(curve, results, plots) for curve in curves]
            print("\nplots: " + ", ".join(os.path.relpath(p, ROOT) for p in drawn if p))
    rows = [row for _, section in sections for row in section]
    missed = sum(1 for row in rows if row.met is False)
    print(f"\n{len(rows)} figures, {sum(1 for r in rows if r.met)} goals met, {missed} missed; "
          f"{time.monotonic() - started:.0f} s in all")


if __name__ == "__main__":
    main()
