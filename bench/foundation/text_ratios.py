#!/usr/bin/env python3
"""Ratios of the text benchmarks against their peers in the same run.

Usage: build/release/bench/foundation/TextsBench --benchmark_format=json \
           --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > texts.json
       python3 bench/foundation/text_ratios.py texts.json
Each ratio divides the median time of ours by that of its peer (real time for the runs on
four threads); below 1 is faster.
"""
import json
import sys

PAIRS = [
    ("Chaine/CopyDestroy", "Atomic/IncrementDecrement", 1.2),
    ("Chaine/Copy20", "StdString/Copy20", 0.35),
    ("Blocks/Batch1000", "Malloc/Batch1000", 1.0),
    ("Blocks/Pair", "Malloc/Pair", 2.0),
    ("Blocks/Pair/real_time/threads:4", "Malloc/Pair/real_time/threads:4", None),
]


def times(report):
    result = {}
    for run in report["benchmarks"]:
        name = run.get("run_name", run["name"])
        if run.get("aggregate_name", "median") == "median":
            result[name] = run["real_time"] if "threads:" in name else run["cpu_time"]
    return result


def main():
    with open(sys.argv[1]) as source:
        measured = times(json.load(source))
    for ours, peer, goal in PAIRS:
        ratio = measured[ours] / measured[peer]
        verdict = "reported" if goal is None else ("ok" if ratio <= goal else "MISSED")
        bound = "" if goal is None else f"(goal <= {goal})"
        print(f"{ours:34} / {peer:34} = {ratio:6.2f}  {bound} {verdict}")


if __name__ == "__main__":
    main()
