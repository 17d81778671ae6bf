#!/usr/bin/env bash
# Runs the soak (tests/soak/) for DURATION, then its negative control, and prints the counts
# of both. Not run by CI. Usage: scripts/soak.sh DURATION [soak options...]
#   DURATION: seconds, or with a unit: 90s, 30m, 2h
#   options:  passed on to the soak (tests/soak/SoakMain.cpp), e.g. --indexers 12 --seed 7
# SOAK_WAIT_BOUND (seconds, default 120) is the longest any call of any process may wait
# (docs/reliability.md says what a call may wait behind).
# Exits 0 when the soak found no violation and the control's planted fault was caught.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: scripts/soak.sh DURATION [soak options...]" >&2
  exit 2
fi
duration="$1"
shift
case "$duration" in
  *h) seconds=$(( ${duration%h} * 3600 )) ;;
  *m) seconds=$(( ${duration%m} * 60 )) ;;
  *s) seconds="${duration%s}" ;;
  *) seconds="$duration" ;;
esac
bound="${SOAK_WAIT_BOUND:-120}"
bash scripts/ensure-deps.sh
cmake --preset release -DVORMAK_WERROR="${VORMAK_WERROR:-OFF}" >/dev/null
cmake --build --preset release --target soak
soak=build/release/tests/soak/soak
status=0
echo "== soak: ${seconds}s"
"$soak" --seconds "$seconds" --wait-bound "$bound" "$@" || status=1
echo "== negative control: a lock release that deletes without holding the lock"
"$soak" --seconds 20 --wait-bound "$bound" --records 20000,30000,50000 --plant-unheld-release || status=1
exit "$status"
