#!/usr/bin/env bash
# Builds everything and runs the demonstration of the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
./build/release/tools/demo/vormak-demo "$@"
