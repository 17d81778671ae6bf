#!/usr/bin/env bash
# The longest Get that a key of a 1e6-record file answers, before and after the stamp's
# write-back stopped waiting for the disk, in one run: builds indexing_bench of this tree and of
# the commit before that change (or of the commit given) in a worktree of its own, then runs
# BM_GetStall of each in turn, `rounds` times (default 2), quiet disk and busy disk.
#
# Usage: bash bench/indexing/stall_before_after.sh [rounds] [commit]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds="${1:-2}"
first_change=$(git log --format=%H -S m_DurableWriteBack -- platform/utils/VIniFile.h | tail -1)
before="${2:-${first_change}~1}"
work=$(mktemp -d "${TMPDIR:-/tmp}/stall-before-after-XXXXXX")
cleanup() {
  git worktree remove --force "$work/tree" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --preset release >/dev/null
cmake --build --preset release --target indexing_bench >/dev/null
git worktree add --detach "$work/tree" "$before" >/dev/null 2>&1
cmake -S "$work/tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" --target indexing_bench >/dev/null

declare -A programs=([before]="$work/build/bench/indexing/indexing_bench" [after]="build/release/bench/indexing/indexing_bench")
for round in $(seq "$rounds"); do
  for side in before after; do
    "${programs[$side]}" --benchmark_filter=BM_GetStall --benchmark_format=json >"$work/$side-$round.json" 2>/dev/null
  done
done
python3 - "$work" "$rounds" "$(git rev-parse --short "$before")" "$(git rev-parse --short HEAD)" <<'PY'
import json, sys
work, rounds, before, after = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
print(f"before: {before}   after: {after}   (ms; goals: longest < 5 quiet, < 16 busy; p99 < 2)")
print(f"{'disk':6} {'side':7} {'round':>5} {'longest':>8} {'p99':>7} {'median':>7}  {'bare longest':>12} {'bare p99':>8}")
for disk in ("quiet", "busy"):
    for side, commit in (("before", before), ("after", after)):
        for r in range(1, rounds + 1):
            with open(f"{work}/{side}-{r}.json") as f:
                runs = json.load(f)["benchmarks"]
            run = next(b for b in runs if b["name"].startswith(f"BM_GetStall/busy:{int(disk == 'busy')}"))
            print(f"{disk:6} {side:7} {r:5} {run['get_max_ms']:8.2f} {run['get_p99_ms']:7.2f} {run['get_median_ms']:7.2f}"
                  f"  {run['peer_max_ms']:12.2f} {run['peer_p99_ms']:8.2f}")
PY
