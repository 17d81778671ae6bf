"""The part every ratio script of the benchmarks shares: the medians of one Google Benchmark
JSON run, and the lines that divide the median of ours by that of its peer, against a goal.

A script puts bench/ on its path and imports this module:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ratio_report
"""
import json


def medians(path, value):
    """value(run) of each benchmark's median in the JSON report at `path`, by run name; the
    runs themselves count as medians in a report without aggregates. A run for which value
    gives None is left out."""
    with open(path) as source:
        report = json.load(source)
    result = {}
    for run in report["benchmarks"]:
        if run.get("aggregate_name", "median") != "median":
            continue
        measured = value(run)
        if measured is not None:
            result[run.get("run_name", run["name"])] = measured
    return result


def print_ratios(measured, pairs, widths):
    """One line for each (ours, peer, goal) of `pairs`: ours / peer, "ok" when at most the
    goal, "MISSED" above it, "reported" for a pair without a goal; a pair the run did not
    measure (a filtered run) says so. `widths`: the columns of the two names."""
    ours_width, peer_width = widths
    for ours, peer, goal in pairs:
        names = f"{ours:{ours_width}} / {peer:{peer_width}}"
        if ours not in measured or peer not in measured:
            print(f"{names}   not measured")
            continue
        ratio = measured[ours] / measured[peer]
        verdict = "reported" if goal is None else f"(goal <= {goal}) {'ok' if ratio <= goal else 'MISSED'}"
        print(f"{names} = {ratio:6.2f}  {verdict}")


def print_per_mib(path, pairs, widths):
    """The benchmarks' median seconds per MiB (counter "s_per_MiB") of the JSON report at `path`,
    one line each in milliseconds, then the lines of print_ratios for `pairs`."""
    measured = medians(path, lambda run: run.get("s_per_MiB"))
    for name in sorted(measured):
        print(f"{name:{widths[0]}} {measured[name] * 1000:7.2f} ms per MiB")
    print_ratios(measured, pairs, widths)
