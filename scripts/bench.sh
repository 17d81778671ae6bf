#!/usr/bin/env bash
# Builds the release preset, runs every benchmark and prints one table (figure, this project,
# peer, ratio, goal, met), then draws the cost curves into docs/performance/.
# Usage: scripts/bench.sh [--quick] [--only TEXT] [--plots FOLDER]   (bench/run_all.py tells them)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
cmake --preset release -DVORMAK_WERROR="${VORMAK_WERROR:-OFF}" >/dev/null
cmake --build --preset release >/dev/null
python3 bench/run_all.py build/release "$@"
