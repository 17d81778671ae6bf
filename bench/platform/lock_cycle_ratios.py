#!/usr/bin/env python3
"""The lock file's cycle through the file stand-ins against the same cycle of bare system calls,
and the truncating open of an empty file against the plain one, in the same run (reported).

Usage: build/release/bench/platform/platform_bench --benchmark_filter='LockCycle|OpenEmpty' \
           --benchmark_format=json --benchmark_repetitions=10 \
           --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true > lock.json
       python3 bench/platform/lock_cycle_ratios.py lock.json
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

FILTER = "--benchmark_filter=LockCycle|OpenEmpty"
RUNS = [ratio_report.Run("bench/platform/platform_bench", [FILTER] + ratio_report.REPEATED,
                         [FILTER] + ratio_report.REPEATED_QUICK)]

PAIRS = [
    ("BM_LockCycleThroughStandIns", "BM_LockCycleBareSystemCalls", None),
    ("BM_LockCycleThroughStandIns", "BM_LockCycleBareSystemCallsUnlinkingWhileOpen", None),
    ("BM_OpenEmptyFileTruncating", "BM_OpenEmptyFileWithoutTruncating", None),
]


def rows(reports):
    return ratio_report.ratio_rows(ratio_report.medians(reports[0], ratio_report.real_time), PAIRS)


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
