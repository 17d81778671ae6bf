#!/usr/bin/env bash
# Builds and runs every test. Usage: scripts/test.sh [preset]   (release, asan or tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
bash scripts/ensure-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
