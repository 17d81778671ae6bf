"""The one form in which every benchmark reports: rows of a table (figure, this project, peer,
ratio, goal, met) and the points of cost curves, from the Google Benchmark JSON reports of one
run.

A ratio script of the benchmarks (bench/<subsystem>/<name>_ratios.py) puts bench/ on its path,
imports this module and declares:
    RUNS    the program runs it reads, each a Run: the program (relative to the build folder)
            and its Google Benchmark flags for a full and for a quick run;
    rows(reports)    the Rows of its figures, `reports` being the JSON paths of RUNS in order;
    curves(reports)  optional: the Curves it draws.
It runs alone on reports made by hand (main(module) below), and scripts/bench.sh runs every
such script's RUNS and gathers their rows and curves into one table and one set of plots
(bench/run_all.py), without knowing any of them.

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ratio_report
"""
import json
import sys
from dataclasses import dataclass, field

# Repetitions interleaved at random, so that a change of the machine's load favours neither side.
REPEATED = ["--benchmark_repetitions=10", "--benchmark_enable_random_interleaving=true",
            "--benchmark_report_aggregates_only=true"]
REPEATED_QUICK = ["--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true",
                  "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.05"]


@dataclass
class Run:
    program: str  # relative to the build folder, e.g. "bench/foundation/TextsBench"
    arguments: list = field(default_factory=list)
    quick: list = None  # the flags of a quick run; None: the same as a full one


@dataclass
class Row:
    figure: str
    ours: str  # what this project measured, with its unit
    peer: str  # the peer's figure, with its unit, or "" for a goal without a peer
    ratio: float = None  # ours / peer where the goal is one on that ratio
    goal: str = ""  # e.g. "<= 1.1", "< 5 ms", ">= 0.8", or "" for a figure only reported
    met: bool = None  # None: no goal, or not measured


@dataclass
class Curve:
    name: str  # the PNG's file name without extension, in docs/performance/
    title: str
    x_label: str
    y_label: str
    series: dict  # label: [(x, y), ...]
    log_x: bool = True
    log_y: bool = False


def load(path):
    with open(path) as source:
        return json.load(source)


def medians(path, value):
    """value(run) of each benchmark's median in the JSON report at `path`, by run name; the
    runs themselves count as medians in a report without aggregates. A run for which value
    gives None is left out."""
    result = {}
    for run in load(path)["benchmarks"]:
        if run.get("aggregate_name", "median") != "median" or run.get("error_occurred"):
            continue
        measured = value(run)
        if measured is not None:
            result[run.get("run_name", run["name"])] = measured
    return result


def runs(path):
    """Each benchmark's median run (its counters the medians of the repetitions) in the JSON report
    at `path`, by run name; a run without repetitions is its own median."""
    return medians(path, lambda run: run)


def real_time(run):
    return run["real_time"] if run.get("time_unit", "ns") == "ns" else None


def compare(value, goal):
    """Whether `value` meets `goal` ("<= 1.1", "< 5", ">= 0.8"); None without a goal."""
    if not goal:
        return None
    operator, number = goal.split()[:2]
    bound = float(number)
    return {"<=": value <= bound, "<": value < bound, ">=": value >= bound, ">": value > bound}[operator]


def unmeasured(figure, goal=""):
    return Row(figure, "not measured", "", None, goal, None)


def nanoseconds(value):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value:.3g} ns"


def ratio_rows(measured, pairs, show=nanoseconds):
    """One Row for each (ours, peer, goal) of `pairs` (names of `measured`): ratio ours / peer,
    met when within the goal ("<= g" for a number g; None: reported only)."""
    rows = []
    for ours, peer, goal in pairs:
        text = "" if goal is None else (goal if isinstance(goal, str) else f"<= {goal}")
        figure = f"{ours} / {peer}"
        if ours not in measured or peer not in measured:
            rows.append(unmeasured(figure, text))
            continue
        ratio = measured[ours] / measured[peer]
        rows.append(Row(figure, show(measured[ours]), show(measured[peer]), ratio, text, compare(ratio, text)))
    return rows


def per_mib_rows(path, pairs):
    """ratio_rows of `pairs` over the medians of each benchmark's seconds per MiB (its "s_per_MiB"
    counter) in the JSON report at `path`."""
    measured = medians(path, lambda run: run.get("s_per_MiB"))
    return ratio_rows(measured, pairs, lambda seconds: f"{seconds * 1000:.3g} ms/MiB")


def value_row(figure, value, unit, goal="", peer=""):
    """A figure against a goal on its own value (a longest wait, say), with an optional peer text."""
    return Row(figure, f"{value:.3g} {unit}", peer, None, goal, compare(value, goal))


def counter_row(figure, run, ours, peer, ratio, goal, unit=""):
    """A Row of a run that measured its peer itself. `ours` and `peer`: a counter's name, or a
    (name, scale) pair whose value times scale is in `unit` ("real_time" is the run's own time),
    or None; `ratio`: the counter of ours / peer."""
    if run is None or ratio not in run:
        return unmeasured(figure, goal)

    def show(field):
        name, scale = field if isinstance(field, tuple) else (field, 1.0)
        return f"{run[name] * scale:.3g} {unit}".strip() if name and name in run else ""

    return Row(figure, show(ours), show(peer), run[ratio], goal, compare(run[ratio], goal))


def format_ratio(ratio):
    return "" if ratio is None else f"{ratio:.3f}"


def format_met(met):
    return {True: "met", False: "MISSED", None: ""}[met]


def table_lines(sections):
    """The lines of one table for `sections`, [(title, rows)], each section under its title."""
    header = ("figure", "this project", "peer", "ratio", "goal", "met")
    cells = [[r.figure, r.ours, r.peer, format_ratio(r.ratio), r.goal, format_met(r.met)]
             for _, rows in sections for r in rows]
    widths = [max([len(h)] + [len(c[i]) for c in cells]) for i, h in enumerate(header)]

    def line(values):
        return "| " + " | ".join(v.ljust(w) for v, w in zip(values, widths)) + " |"

    lines = [line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    for title, rows in sections:
        lines.append(line([f"**{title}**"] + [""] * 5))
        lines += [line([r.figure, r.ours, r.peer, format_ratio(r.ratio), r.goal, format_met(r.met)]) for r in rows]
    return lines


def main(module):
    """A ratio script run alone: its rows of the reports named on the command line, in RUNS order."""
    reports = sys.argv[1:]
    if len(reports) != len(module.RUNS):
        sys.exit(f"usage: {sys.argv[0]} " + " ".join(f"<{run.program} report.json>" for run in module.RUNS))
    print("\n".join(table_lines([(module.__name__, module.rows(reports))])))
