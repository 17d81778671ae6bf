#!/usr/bin/env bash
# Builds and runs every test. Usage: scripts/test.sh [preset]   (release, asan or tsan)
# VORMAK_WERROR=ON in the environment turns warnings into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
bash scripts/ensure-deps.sh
cmake --preset "$preset" -DVORMAK_WERROR="${VORMAK_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
