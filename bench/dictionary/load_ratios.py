#!/usr/bin/env python3
"""Ratios of the dictionary loading benchmarks, time per MiB of text, in the same run.

Usage: build/release/bench/dictionary/dictionary_bench --benchmark_format=json \
           --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > dictionary.json
       python3 bench/dictionary/load_ratios.py dictionary.json
Each ratio divides the median seconds per MiB of the first by that of the second; a load
linear in the file's size gives about 1 for the two sizes.
"""
import json
import sys

PAIRS = [
    ("BM_LoadDictionary/100000", "BM_LoadDictionary/1000", 1.25),
    ("BM_LoadCoveringSkippedVariables/60000", "BM_LoadDictionary/1000", 1.5),
    ("BM_LoadDictionary/1000", "BM_PeerParseJsonTree/1000", None),
    ("BM_LoadDictionary/100000", "BM_PeerParseJsonTree/100000", None),
]


def seconds_per_mib(report):
    result = {}
    for run in report["benchmarks"]:
        if run.get("aggregate_name", "median") == "median":
            result[run.get("run_name", run["name"])] = run["s_per_MiB"]
    return result


def main():
    with open(sys.argv[1]) as source:
        measured = seconds_per_mib(json.load(source))
    for name in sorted(measured):
        print(f"{name:40} {measured[name] * 1000:7.1f} ms per MiB")
    for ours, peer, goal in PAIRS:
        ratio = measured[ours] / measured[peer]
        verdict = "reported" if goal is None else ("ok" if ratio <= goal else "MISSED")
        bound = "" if goal is None else f"(goal <= {goal})"
        print(f"{ours:40} / {peer:30} = {ratio:5.2f}  {bound} {verdict}")


if __name__ == "__main__":
    main()
