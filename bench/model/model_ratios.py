#!/usr/bin/env python3
"""The index model's hot paths against peers of the same shape on standard containers, in the
same run: Encode and Decode against joining and splitting std::strings, the set comparisons of
119 indexes against the same nested search over std::string keys (reported; no goal).

Usage: build/release/bench/model/model_bench --benchmark_format=json \
           --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > model.json
       python3 bench/model/model_ratios.py model.json
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/model/model_bench", ratio_report.REPEATED, ratio_report.REPEATED_QUICK)]

PAIRS = [
    ("BM_IndexEncode", "BM_PeerJoinStdString", None),
    ("BM_IndexDecode", "BM_PeerSplitStdString", None),
    ("BM_SetIsStrongerThan", "BM_PeerNestedSearchStdString", None),
    ("BM_SetGetMissingIndexesIn", "BM_PeerNestedSearchStdString", None),
]


def rows(reports):
    return ratio_report.ratio_rows(ratio_report.medians(reports[0], ratio_report.real_time), PAIRS)


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
