#!/usr/bin/env python3
"""Ratios and slopes of the coordination benchmarks, from one run.

Usage: build/release/bench/coordination/coordination_bench --benchmark_format=json \
           --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > out.json
       python3 bench/coordination/coordination_ratios.py out.json
Each figure uses the median real time; interleaving the repetitions keeps a change of the
machine's load from favouring one side.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RATIOS = [
    ("BM_LockUnlock", "BM_LockUnlockBareCalls", 1.1),
    ("BM_LockUnlock", "BM_CreateWriteUnlink", None),
    ("BM_NameLookups", "BM_CreateWriteUnlink", None),
    ("BM_IsLockedByAnyoneFree", "BM_LockUnlock", None),
] + [(f"BM_GetLockInfos/{n}", f"BM_LockUnlockCycles/{n}", None) for n in (1, 50, 500)]

SLOPES = ["BM_StampIsValid", "BM_StampGetOldestIndex", "BM_ParseStampValues"]
LINES = (10, 100, 1000, 10000)


def main():
    measured = ratio_report.medians(sys.argv[1],
                                    lambda run: run["real_time"] if run.get("time_unit", "ns") == "ns" else None)
    ratio_report.print_ratios(measured, RATIOS, (28, 28))
    for name in SLOPES:
        points = [(n, measured.get(f"{name}/{n}")) for n in LINES]
        if any(t is None for _, t in points):
            continue
        mean_n = sum(n for n, _ in points) / len(points)
        mean_t = sum(t for _, t in points) / len(points)
        slope = sum((n - mean_n) * (t - mean_t) for n, t in points) / sum((n - mean_n) ** 2 for n, _ in points)
        per_line = [t / n for n, t in points]
        print(f"{name:28} slope {slope:8.1f} ns a line; per line at {LINES}: "
              + ", ".join(f"{p:.0f}" for p in per_line))


if __name__ == "__main__":
    main()
