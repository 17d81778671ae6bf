#!/usr/bin/env python3
"""Ratios and slopes of the coordination benchmarks, from one run, and their cost curves:
IsValid and GetOldestIndex against the stamp file's lines, GetLockInfos against the tables of
the folder.

Usage: build/release/bench/coordination/coordination_bench --benchmark_format=json \
           --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > out.json
       python3 bench/coordination/coordination_ratios.py out.json
Each figure uses the median real time; interleaving the repetitions keeps a change of the
machine's load from favouring one side. A slope row gives the cost of one more line, and the
ratio of the time a line at the most lines to that at the fewest: about 1 when linear.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/coordination/coordination_bench", ["--benchmark_repetitions=5"] + ratio_report.REPEATED[1:],
                         ratio_report.REPEATED_QUICK)]

TABLES = (1, 10, 50, 100, 250, 500)
RATIOS = [
    ("BM_LockUnlock", "BM_LockUnlockBareCalls", 1.1),
    ("BM_LockUnlock", "BM_CreateWriteUnlink", None),
    ("BM_NameLookups", "BM_CreateWriteUnlink", None),
    ("BM_IsLockedByAnyoneFree", "BM_LockUnlock", None),
] + [(f"BM_GetLockInfos/{n}", f"BM_LockUnlockCycles/{n}", None) for n in (1, 50, 500)]

SLOPES = ["BM_StampIsValid", "BM_StampGetOldestIndex", "BM_ParseStampValues"]
LINES = (10, 30, 100, 300, 1000, 3000, 10000)


def measured_of(reports):
    return ratio_report.medians(reports[0], ratio_report.real_time)


def slope_row(measured, name, sizes, what):
    points = [(n, measured.get(f"{name}/{n}")) for n in sizes]
    if any(t is None for _, t in points):
        return ratio_report.unmeasured(f"{name}: ns a {what}")
    mean_n = sum(n for n, _ in points) / len(points)
    mean_t = sum(t for _, t in points) / len(points)
    slope = sum((n - mean_n) * (t - mean_t) for n, t in points) / sum((n - mean_n) ** 2 for n, _ in points)
    per_first, per_last = points[0][1] / points[0][0], points[-1][1] / points[-1][0]
    return ratio_report.Row(f"{name}: ns a {what} ({sizes[0]} to {sizes[-1]}), per {what} last / first",
                            f"{slope:.3g} ns", f"{per_first:.3g} ns at {sizes[0]}", per_last / per_first, "", None)


def rows(reports):
    measured = measured_of(reports)
    return (ratio_report.ratio_rows(measured, RATIOS)
            + [slope_row(measured, name, LINES, "line") for name in SLOPES]
            + [slope_row(measured, "BM_GetLockInfos", TABLES, "table")])


def series(measured, name, sizes):
    return [(n, measured[f"{name}/{n}"] / 1e3) for n in sizes if f"{name}/{n}" in measured]


def curves(reports):
    measured = measured_of(reports)
    return [
        ratio_report.Curve("stamp-lines", "Stamp file: IsValid and GetOldestIndex against its lines",
                           "lines of the stamp file", "time of one call (us)",
                           {"IsValid": series(measured, "BM_StampIsValid", LINES),
                            "GetOldestIndex": series(measured, "BM_StampGetOldestIndex", LINES)}, log_y=True),
        ratio_report.Curve("lock-infos", "GetLockInfos against the tables of the folder",
                           "tables (data files) of the folder", "time of one call (us)",
                           {"GetLockInfos": series(measured, "BM_GetLockInfos", TABLES),
                            "peer: a lock cycle of each table": series(measured, "BM_LockUnlockCycles", TABLES)},
                           log_y=True),
    ]


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
