#!/usr/bin/env bash
# Builds the administration tool (and only what it needs) and runs its demonstration of the
# main job: vix demo [folder].
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vix
./build/release/tools/vix/vix demo "$@"
