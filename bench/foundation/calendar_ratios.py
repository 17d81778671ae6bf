#!/usr/bin/env python3
"""Ratios of the calendar benchmarks against std::chrono's civil calendar in the same run.

Usage: build/release/bench/foundation/CalendarBench --benchmark_format=json \
           --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > calendar.json
       python3 bench/foundation/calendar_ratios.py calendar.json
Each ratio divides the median real time of ours by that of chrono (goal: at most 1.2).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/foundation/CalendarBench", ratio_report.REPEATED, ratio_report.REPEATED_QUICK)]

PAIRS = [
    ("BM_DateOfDayNumber_VTimeStamp", "BM_DateOfDayNumber_Chrono", 1.2),
    ("BM_DayNumber_VTimeStamp", "BM_DayNumber_Chrono", 1.2),
]


def rows(reports):
    return ratio_report.ratio_rows(ratio_report.medians(reports[0], ratio_report.real_time), PAIRS)


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
