#!/usr/bin/env python3
"""The indexing benchmarks' figures against their goals, from one run.

Usage: build/release/bench/indexing/indexing_bench --benchmark_filter='BM_GetFromDictionary|BM_GetFromFileKey' \
           --benchmark_format=json --benchmark_repetitions=10 \
           --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true > answers.json
       build/release/bench/indexing/indexing_bench --benchmark_filter='BM_Responsiveness|BM_GetStall|BM_BuildInBackground|BM_CloseDuringBuild' \
           --benchmark_format=json > rest.json
       python3 bench/indexing/indexing_ratios.py answers.json rest.json
Every figure comes from the counters each benchmark measured beside its peer in the same loop;
with --benchmark_repetitions, the median of the repetitions.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

# The answers inside Get are short and repeated, interleaved with their peers; the rest time
# their own repetitions (builds, 2000 Gets a round).
ANSWERS = "--benchmark_filter=BM_GetFromDictionary|BM_GetFromFileKey"
REST = "--benchmark_filter=BM_Responsiveness|BM_GetStall|BM_BuildInBackground|BM_CloseDuringBuild"
RUNS = [ratio_report.Run("bench/indexing/indexing_bench", [ANSWERS] + ratio_report.REPEATED,
                         [ANSWERS] + ratio_report.REPEATED_QUICK),
        ratio_report.Run("bench/indexing/indexing_bench", [REST],
                         ["--benchmark_filter=BM_GetStall|BM_BuildInBackground/100000"])]


def find(runs, prefix):
    return next((run for name, run in runs.items() if name.startswith(prefix)), None)


def stall_rows(runs):
    result = []
    for busy, disk, goal in ((0, "quiet disk", "< 5 ms"), (1, "busy disk", "< 16 ms")):
        run = find(runs, f"BM_GetStall/busy:{busy}")
        for what, counter, row_goal in (("longest", "max", goal), ("99th percentile", "p99", "< 2 ms")):
            figure = f"Get answered by a key of a 1e6-record file, {what} of 2000, {disk}"
            if run is None:
                result.append(ratio_report.unmeasured(figure, row_goal))
                continue
            result.append(ratio_report.value_row(figure, run[f"get_{counter}_ms"], "ms", row_goal,
                                                 f"{run[f'peer_{counter}_ms']:.3g} ms bare Open+Stat+Close"))
    return result


def rows(reports):
    runs = {**ratio_report.runs(reports[0]), **ratio_report.runs(reports[1])}
    result = []
    run = find(runs, "BM_Responsiveness")
    figure = "longest Notify, IsRunning or Get on another file during a build of 1e6 records"
    result.append(ratio_report.unmeasured(figure, "< 5 ms") if run is None else
                  ratio_report.value_row(figure, run["worst_ms"], "ms", "< 5 ms",
                                         f"{run['idle_worst_ms']:.3g} ms with no build"))
    run = find(runs, "BM_GetFromDictionary")
    result.append(ratio_report.counter_row("Get answered by the dictionary / the search of its indexes", run,
                                           "get_ns", None, "ratio", "", "ns"))
    if run is not None:
        result.append(ratio_report.value_row("Get answered by the dictionary", run["get_ns"], "ns", "< 1000 ns"))
    result.append(ratio_report.counter_row(
        "Get answered by a key of the file / bare Open+Stat+Close and a stamp write by hand",
        find(runs, "BM_GetFromFileKey/"), ("real_time", 1e-3), ("peer_ns", 1e-3), "ratio", "<= 1.3", "us"))
    result += stall_rows(runs)
    for n in (100000, 1000000):
        run = find(runs, f"BM_BuildInBackground/{n}")
        result.append(ratio_report.counter_row(f"Get to OnDone, {n} records / the engine's bare Create Index", run,
                                               "real_time", ("peer_ns", 1e-6), "ratio", "<= 1.1", "ms"))
        if run is not None:
            result.append(ratio_report.value_row(f"the library's own part of a build of {n} records",
                                                 run["overhead_ms"], "ms", "< 10 ms"))
    run = find(runs, "BM_CloseDuringBuild")
    figure = "closing the dictionary during a build of 1e6 records, worst of scanning and writing"
    result.append(ratio_report.unmeasured(figure, "< 200 ms") if run is None else
                  ratio_report.value_row(figure, run["worst_close_ms"], "ms", "< 200 ms",
                                         f"{run['peer_ns'] / 1e6:.3g} ms the whole build"))
    return result


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
