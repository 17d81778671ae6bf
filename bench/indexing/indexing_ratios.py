#!/usr/bin/env python3
"""The indexing benchmarks' figures against their goals, from one run.

Usage: build/release/bench/indexing/indexing_bench --benchmark_format=json > out.json
       python3 bench/indexing/indexing_ratios.py out.json
Every figure comes from the counters each benchmark measured beside its peer in the same loop;
with --benchmark_repetitions, each repetition gets a line of its own.
"""
import json
import sys


def verdict(value, goal):
    return f"(goal < {goal}) {'ok' if value < goal else 'MISSED'}"


def responsiveness(run):
    c = run
    print(f"{run['name']}: longest Notify {c['notify_max_ms']:.2f} ms, IsRunning {c['isrunning_max_ms']:.3f} ms, "
          f"Get on another file {c['get_max_ms']:.2f} ms {verdict(c['worst_ms'], 5)}; "
          f"calls over 5 ms {c['slow_calls']:.1f} of {3 * c['rounds']:.0f} a build; "
          f"with no build: longest {c['idle_worst_ms']:.2f} ms, over 5 ms {c['idle_slow_calls']:.1f}")


def dictionary(run):
    print(f"{run['name']}: {run['get_ns']:.0f} ns a Get {verdict(run['get_ns'], 1000)}, "
          f"{run['ratio']:.2f} times the search alone")


def file_key(run):
    print(f"{run['name']}: {run['real_time'] / 1e3:.0f} us, {run['ratio']:.2f} times Open + Stat + Close "
          f"and the stamp write {'(goal <= 1.3) ok' if run['ratio'] <= 1.3 else '(goal <= 1.3) MISSED'}")


def build(run):
    print(f"{run['name']}: {run['ratio']:.3f} times the bare Create Index "
          f"{'(goal <= 1.1) ok' if run['ratio'] <= 1.1 else '(goal <= 1.1) MISSED'}, overhead "
          f"{run['overhead_ms']:.1f} ms {verdict(run['overhead_ms'], 10)}; against Open + Create Index + Close: "
          f"{run['ratio_open_close']:.3f}, {run['overhead_open_close_ms']:.1f} ms")


def close_during_build(run):
    print(f"{run['name']}: closing the dictionary while its build scans {run['close_scanning_ms']:.1f} ms, "
          f"writes {run['close_writing_ms']:.1f} ms, worst {run['worst_close_ms']:.1f} ms "
          f"{verdict(run['worst_close_ms'], 200)}; the build itself {run['peer_ns'] / 1e6:.0f} ms "
          f"({run['ratio']:.3f} of it)")


SHOW = [("BM_Responsiveness", responsiveness), ("BM_GetFromDictionary", dictionary),
        ("BM_GetFromFileKey", file_key), ("BM_BuildInBackground", build),
        ("BM_CloseDuringBuild", close_during_build)]


def main():
    with open(sys.argv[1]) as source:
        report = json.load(source)
    print(f"load average {report['context'].get('load_avg')}")
    for run in report["benchmarks"]:
        if run.get("run_type") == "aggregate" or run.get("error_occurred"):
            continue
        for prefix, show in SHOW:
            if run["name"].startswith(prefix):
                show(run)


if __name__ == "__main__":
    main()
