#!/usr/bin/env python3
"""Ratios of the INI file benchmarks, time per MiB of the file, in the same run.

Usage: build/release/bench/platform/platform_bench --benchmark_filter='Ini|Plain' \
           --benchmark_format=json --benchmark_repetitions=10 \
           --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true > ini.json
       python3 bench/platform/ini_ratios.py ini.json
Each ratio divides the median seconds per MiB of the first by that of the second: an INI read
against a plain read of the same file, and the INI read at 15 MiB against itself at 1 MiB,
which a read linear in the file's size keeps near 1.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/platform/platform_bench", ["--benchmark_filter=Ini|Plain"] + ratio_report.REPEATED,
                         ["--benchmark_filter=Ini|Plain"] + ratio_report.REPEATED_QUICK)]

PAIRS = [(f"BM_IniRead/{n}", f"BM_PlainRead/{n}", None) for n in (1, 4, 15)] + [
    ("BM_IniRead/15", "BM_IniRead/1", 1.5),
]


def rows(reports):
    return ratio_report.per_mib_rows(reports[0], PAIRS)


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
