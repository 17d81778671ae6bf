#!/usr/bin/env python3
"""Ratios of the dictionary loading benchmarks, time per MiB of text, in the same run.

Usage: build/release/bench/dictionary/dictionary_bench --benchmark_format=json \
           --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > dictionary.json
       python3 bench/dictionary/load_ratios.py dictionary.json
Each ratio divides the median seconds per MiB of the first by that of the second; a load
linear in the file's size gives about 1 for the two sizes.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/dictionary/dictionary_bench",
                         ratio_report.REPEATED[:0] + ["--benchmark_repetitions=5"] + ratio_report.REPEATED[1:],
                         ratio_report.REPEATED_QUICK)]

PAIRS = [
    ("BM_LoadDictionary/100000", "BM_LoadDictionary/1000", 1.25),
    ("BM_LoadCoveringSkippedVariables/60000", "BM_LoadDictionary/1000", 1.5),
    ("BM_LoadDictionary/1000", "BM_PeerParseJsonTree/1000", None),
    ("BM_LoadDictionary/100000", "BM_PeerParseJsonTree/100000", None),
]


def rows(reports):
    return ratio_report.per_mib_rows(reports[0], PAIRS)


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
