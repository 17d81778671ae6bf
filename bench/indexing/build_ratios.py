#!/usr/bin/env python3
"""A build of one key by this project, SQLite and PostgreSQL on the same records, from one run:
the build's time against each peer's, what a writer of the table waited during each build, the
peak memory of the builds in the process; and their curves against the record count.

Usage: build/release/bench/indexing/build_bench --benchmark_format=json > build.json
       python3 bench/indexing/build_ratios.py build.json
Sides: 0 this project (Get to OnDone), 1 SQLite's CREATE INDEX, 2 PostgreSQL's CREATE INDEX,
3 PostgreSQL's CREATE INDEX CONCURRENTLY. A side that could not run (PostgreSQL absent) is
"not measured", with the benchmark's reason in the JSON report.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RECORDS = (10000, 30000, 100000, 300000, 1000000, 3000000)
QUICK_RECORDS = (10000, 100000)
RUNS = [ratio_report.Run("bench/indexing/build_bench", [],
                         ["--benchmark_filter=BM_Build/side:./records:(" + "|".join(map(str, QUICK_RECORDS)) + ")/"])]
SIDES = {0: "this project", 1: "SQLite CREATE INDEX", 2: "PostgreSQL CREATE INDEX",
         3: "PostgreSQL CREATE INDEX CONCURRENTLY"}
# Rows at these record counts; the curves take every count measured.
ROW_RECORDS = (100000, 1000000)


def by_side(reports):
    runs = ratio_report.runs(reports[0])
    result = {}
    for name, run in runs.items():
        parts = dict(part.split(":") for part in name.split("/")[1:3])
        result[(int(parts["side"]), int(parts["records"]))] = run
    return result


def ms(value):
    return f"{value:.4g} ms"


def rows(reports):
    builds = by_side(reports)
    measured = sorted({n for _, n in builds})
    result = []
    for n in [n for n in ROW_RECORDS if n in measured] or measured[-1:]:
        ours = builds.get((0, n))
        for side in (1, 2, 3):
            peer = builds.get((side, n))
            figure = f"build of {n} records / {SIDES[side]}"
            if ours is None or peer is None:
                result.append(ratio_report.unmeasured(figure))
                continue
            result.append(ratio_report.Row(figure, ms(ours["real_time"]), ms(peer["real_time"]),
                                           ours["real_time"] / peer["real_time"], "", None))
        for side in (0, 1, 2, 3):
            run = builds.get((side, n))
            figure = f"writer's longest insert during the build of {n} records, {SIDES[side]}"
            if run is None:
                result.append(ratio_report.unmeasured(figure))
                continue
            result.append(ratio_report.Row(figure, ms(run["writer_max_ms"]) if side == 0 else "",
                                           "" if side == 0 else ms(run["writer_max_ms"]),
                                           None, "", None))
        if ours is not None:
            result.append(ratio_report.value_row(f"peak memory of the build of {n} records, this project",
                                                 ours["peak_mib"], "MiB", "",
                                                 f"SQLite {builds[(1, n)]['peak_mib']:.3g} MiB" if (1, n) in builds
                                                 else ""))
    return result


def series(builds, side, value):
    return [(n, value(builds[(side, n)])) for n in sorted(n for s, n in builds if s == side)]


def curves(reports):
    builds = by_side(reports)
    return [
        ratio_report.Curve("build-time", "A build of one key against the record count", "records",
                           "time of the build (ms)",
                           {SIDES[s]: series(builds, s, lambda r: r["real_time"]) for s in SIDES}, log_y=True),
        ratio_report.Curve("build-writer-wait", "A writer's longest insert during a build", "records",
                           "longest insert (ms)",
                           {SIDES[s]: series(builds, s, lambda r: max(r["writer_max_ms"], 0.01)) for s in SIDES},
                           log_y=True),
        ratio_report.Curve("build-memory", "Peak memory of a build above the process's before it", "records",
                           "peak memory (MiB)",
                           {SIDES[s]: series(builds, s, lambda r: r["peak_mib"]) for s in (0, 1)}),
    ]


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
