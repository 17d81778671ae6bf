#!/usr/bin/env python3
"""The index sources against their peers in the same run, and the cost curve of a Get that a
key of the file answers against the segments of the file's keys.

Usage: build/release/bench/sources/sources_bench --benchmark_format=json \
           --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
           --benchmark_report_aggregates_only=true > sources.json
       python3 bench/sources/sources_ratios.py sources.json
Every figure is the median of the repetitions of the counters each benchmark measured beside
its peer in the same loop ("ratio": own / peer).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/sources/sources_bench",
                         ["--benchmark_repetitions=5"] + ratio_report.REPEATED[1:], ratio_report.REPEATED_QUICK)]

SEGMENTS = (1, 10, 30, 60, 119)


def rows(reports):
    runs = ratio_report.runs(reports[0])
    result = []
    for n in (1, 20, 119):
        result.append(ratio_report.counter_row(
            f"VIxBtrvFile::Read, {n} segments / bare Open + Stat + Close", runs.get(f"BM_BtrvFileRead/{n}/manual_time"),
            "real_time", ("peer_ns", 1e-3), "ratio", "<= 1.3", "us"))
    for n in SEGMENTS:
        result.append(ratio_report.counter_row(
            f"Get answered by a key of the file, {n} segments / bare Open + Stat + Close",
            runs.get(f"BM_GetFromFileKeys/{n}/manual_time"), "real_time", ("peer_ns", 1e-3), "ratio", "", "us"))
    result.append(ratio_report.counter_row("GetVariable over 500 variables / first-fit search of a vector",
                                           runs.get("BM_GetVariable500/manual_time"), "real_time", "peer_ns", "ratio", "",
                                           "ns"))
    result.append(ratio_report.counter_row("BuildIndex of 20 keys / adding their segments",
                                           runs.get("BM_ReadDicoBuildIndex20Keys/manual_time"), "real_time",
                                           "peer_ns", "ratio", "", "ns"))
    return result


def curves(reports):
    runs = ratio_report.runs(reports[0])
    own, peer = [], []
    for n in SEGMENTS:
        run = runs.get(f"BM_GetFromFileKeys/{n}/manual_time")
        if run:
            own.append((n, run["real_time"]))
            peer.append((n, run["peer_ns"] / 1e3))
    return [ratio_report.Curve("get-keys", "Get answered by a key of the file, against the segments of its keys",
                               "segments of the file's keys (one a key)", "time of one Get (us)",
                               {"Get": own, "peer: bare Open + Stat + Close": peer}, log_x=False)]


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
