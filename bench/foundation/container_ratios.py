#!/usr/bin/env python3
"""Ratios of the container benchmarks against their peers in the same run.

Usage: build/release/bench/foundation/ContainersBench --benchmark_format=json \
           --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > out.json
       python3 bench/foundation/container_ratios.py out.json
Interleaving the repetitions keeps a change of the machine's load from favouring one side.
Each ratio divides the median real time of ours by that of its peer; below 1 is faster.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/foundation/ContainersBench", ratio_report.REPEATED, ratio_report.REPEATED_QUICK)]

PAIRS = [
    ("PTableau/Append", "Deque/Append", 1.5),
    ("PTableau/Iterate/1000", "Vector/Iterate/1000", 1.4),
    ("PTableau/Iterate/100000", "Vector/Iterate/100000", 1.4),
    ("PTableau/Iterate/1000000", "Vector/Iterate/1000000", 1.4),
    ("FSortedMap/Random", "StdMap/Random", 1.1),
    ("FSortedMap/Random", "StdMapChaine/Random", 1.1),
    ("FSortedMap/Neighbour", "StdMap/Neighbour", 0.15),
    ("FSortedMap/Neighbour", "StdMapChaine/Neighbour", 0.15),
    ("FSortedMap/Repeated", "StdMap/Repeated", 0.15),
    ("FSortedMap/Repeated", "StdMapChaine/Repeated", 0.15),
]


def time_ns(run):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
    return run["real_time"] * scale


def rows(reports):
    return ratio_report.ratio_rows(ratio_report.medians(reports[0], time_ns), PAIRS)


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
