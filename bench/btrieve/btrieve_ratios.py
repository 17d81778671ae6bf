#!/usr/bin/env python3
"""The storage engine against plain SQLite, its online key build against today's build, and a
linked file on PostgreSQL against a SQLite file, each pair measured in the same iterations
(counters of btrieve_bench and btrieve_server_bench), against the goals their programs state.

Usage: build/release/bench/btrieve/btrieve_bench --benchmark_format=json > engine.json
       build/release/bench/btrieve/btrieve_server_bench --benchmark_format=json > server.json
       python3 bench/btrieve/btrieve_ratios.py engine.json server.json
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ratio_report  # noqa: E402  (bench/ratio_report.py)

RUNS = [ratio_report.Run("bench/btrieve/btrieve_bench", [], ["--btrv_records=20000"]),
        ratio_report.Run("bench/btrieve/btrieve_server_bench", [], ["--btrv_records=20000"])]

# (figure, benchmark, ours counter, peer counter, ratio counter, goal, unit)
ENGINE = [
    ("Create Index / SQLite's CREATE INDEX (medians)", "CreateIndex", "ours_ms", "sqlite_ms",
     "median_ratio_sqlite", "<= 1.1", "ms"),
    ("Create Index / std::sort of the keys (medians)", "CreateIndex", "ours_ms", "sort_ms", "median_ratio_sort",
     "<= 6", "ms"),
    ("insert rate in one transaction / SQLite's insert loop", "Insert", "ours_rate", "sqlite_rate", "rate_ratio",
     ">= 0.8", "/s"),
    ("insert rate, each committed / SQLite's loop", "InsertCommitted", "ours_rate", "sqlite_rate", "rate_ratio",
     ">= 0.8", "/s"),
    ("Get Equal / SQLite's indexed lookup", "GetEqual", "ours_us", "sqlite_us", "ratio_sqlite", "<= 1.2", "us"),
    ("duplicate walk forward / unique walk", "DuplicateWalk", "same_value_ns", "unique_ns", "ratio_forward",
     "<= 1.5", "ns"),
    ("duplicate walk backward / unique walk", "DuplicateWalk", None, None, "ratio_backward", "<= 1.5", ""),
    ("Open with owner, Stat, Close / without owner", "OwnedOpen", "owned_us", "plain_us", "ratio", "<= 1.2", "us"),
]
# The online build (BtrvOnlineBuildBench.cpp) against today's build in one write transaction.
ONLINE = [
    ("Create Index (online) / today's build, file alone", "OnlineBuild", "ours_ms", "today_ms", "ratio", "<= 0.8",
     "ms"),
    ("Create Index (online) / today's build, beside five writers", "OnlineBuildWithWriters", "ours_ms", "today_ms",
     "ratio", "<= 0.8", "ms"),
    ("Create Index publishing its progress / publishing nothing", "OnlineBuildProgressCost", "publishing_ms",
     "silent_ms", "ratio", "<= 1.05", "ms"),
    ("peak memory of Create Index / 128 MB", "OnlineBuildMemory", "ours_peak_mb", "today_peak_mb", "ratio_to_128mb",
     "<= 1", "MB"),
    ("Get Equal through a key made online / made by today's build", "OnlineBuiltKeyUse", None, None, "ratio_get",
     "<= 1.1", ""),
    ("a walk by Get Next through it / the same", "OnlineBuiltKeyUse", None, None, "ratio_walk", "<= 1.1", ""),
    ("500 single inserts through it / the same", "OnlineBuiltKeyUse", None, None, "ratio_insert", "<= 1.1", ""),
]
# (figure, benchmark, counter, goal, peer counter, peer's name)
ONLINE_VALUES = [
    ("writers' worst wait during Create Index", "OnlineBuildWithWriters", "worst_ours_ms", "< 50", "worst_today_ms",
     "today's build"),
    ("writers' 99th percentile during Create Index", "OnlineBuildWithWriters", "p99_ours_ms", "<= 10",
     "p99_today_ms", "today's build"),
    ("longest the progress stands still while a build publishes", "OnlineBuildProgressCost", "longest_still_ms",
     "<= 500", None, ""),
    ("Create Index's return after a stop while it scans", "OnlineBuildStopLatency", "stop_scanning_ms", "< 100", None,
     ""),
    ("Create Index's return after a stop while it writes", "OnlineBuildStopLatency", "stop_writing_ms", "< 100", None,
     ""),
]
STALLS = [("StallWhileBuilding", "another thread"), ("StallWhileBuildingFromAnotherProcess", "another process")]
SERVER = [
    ("linked file Get Equal / SQLite file", "ServerGetEqual", "ours_us", "sqlite_us", "ratio_sqlite", "<= 15", "us"),
    ("linked file Get Next rate / SQLite file", "ServerGetNext", "ours_rate", "sqlite_rate", "rate_ratio", ">= 0.7",
     "/s"),
    ("linked file inserts each committed, rate / SQLite file", "ServerInsertCommitted", "ours_rate", "sqlite_rate",
     "rate_ratio", ">= 0.75", "/s"),
    ("linked file inserts in a transaction, rate / SQLite file", "ServerInsertInTransaction", "ours_rate",
     "sqlite_rate", "rate_ratio", "", "/s"),
]


def find(runs, prefix):
    return next((run for name, run in runs.items() if name.split("/")[0] == prefix), None)


def counter_rows(runs, table):
    return [ratio_report.counter_row(figure, find(runs, name), ours, peer, ratio, goal, unit)
            for figure, name, ours, peer, ratio, goal, unit in table]


def value_rows(runs, table):
    result = []
    for figure, name, counter, goal, peer, peer_name in table:
        run = find(runs, name)
        if run is None or counter not in run:
            result.append(ratio_report.unmeasured(figure, goal + " ms"))
            continue
        peer_text = f"{run[peer]:.3g} ms {peer_name}" if peer else ""
        result.append(ratio_report.value_row(figure, run[counter], "ms", goal + " ms", peer_text))
    return result


def rows(reports):
    engine = ratio_report.runs(reports[0])
    result = counter_rows(engine, ENGINE) + counter_rows(engine, ONLINE) + value_rows(engine, ONLINE_VALUES)
    for name, where in STALLS:
        run = find(engine, name)
        figure = f"longest Stat or Get Equal from {where} while a key is built"
        result.append(ratio_report.unmeasured(figure, "< 50 ms") if run is None else
                      ratio_report.value_row(figure, max(run["worst_stat_ms"], run["worst_get_ms"]), "ms", "< 50 ms"))
    return result + counter_rows(ratio_report.runs(reports[1]), SERVER)


if __name__ == "__main__":
    ratio_report.main(sys.modules[__name__])
