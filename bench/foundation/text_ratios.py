#!/usr/bin/env python3
"""Ratios of the text benchmarks against their peers in the same run.

Usage: build/release/bench/foundation/TextsBench --benchmark_format=json \
           --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > texts.json
       python3 bench/foundation/text_ratios.py texts.json
Each ratio divides the median time of ours by that of its peer (real time for the runs on
four threads); below 1 is faster.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/foundation/TextsBench", ratio_report.REPEATED, ratio_report.REPEATED_QUICK)]

PAIRS = [
    ("Chaine/CopyDestroy", "Atomic/IncrementDecrement", 1.2),
    ("Chaine/Copy20", "StdString/Copy20", 0.35),
    ("Blocks/Batch1000", "Malloc/Batch1000", 1.0),
    ("Blocks/Pair", "Malloc/Pair", 2.0),
    ("Blocks/Pair/real_time/threads:4", "Malloc/Pair/real_time/threads:4", None),
]


def time(run):
    return run["real_time"] if "threads:" in run.get("run_name", run["name"]) else run["cpu_time"]


def rows(reports):
    return ratio_report.ratio_rows(ratio_report.medians(reports[0], time), PAIRS)


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
