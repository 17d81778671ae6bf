#!/usr/bin/env python3
"""Ratios of the container benchmarks against their peers in the same run.

Usage: build/release/bench/foundation/ContainersBench --benchmark_format=json \
           --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > out.json
       python3 bench/foundation/container_ratios.py out.json
Interleaving the repetitions keeps a change of the machine's load from favouring one side.
Each ratio divides the median real time of ours by that of its peer; below 1 is faster.
"""
import json
import sys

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


def times(report):
    result = {}
    for run in report["benchmarks"]:
        name = run.get("run_name", run["name"])
        if run.get("aggregate_name", "median") == "median":
            result[name] = run["real_time"]
    return result


def main():
    with open(sys.argv[1]) as source:
        measured = times(json.load(source))
    for ours, peer, goal in PAIRS:
        if ours not in measured or peer not in measured:
            continue
        ratio = measured[ours] / measured[peer]
        verdict = "ok" if ratio <= goal else "MISSED"
        print(f"{ours:26} / {peer:24} = {ratio:5.2f}  (goal <= {goal}) {verdict}")


if __name__ == "__main__":
    main()
