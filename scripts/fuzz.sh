#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while (default 10 seconds) on its seed
# corpus, when it has one, and prints how many inputs each one ran. Usage: scripts/fuzz.sh [seconds]
# VORMAK_WERROR=ON in the environment turns warnings into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
bash scripts/ensure-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz -DVORMAK_WERROR="${VORMAK_WERROR:-OFF}" >/dev/null
cmake --build --preset fuzz
corpus_root="$(mktemp -d)"
trap 'rm -rf "$corpus_root"' EXIT
status=0
while IFS= read -r fuzzer; do
  name="$(basename "$fuzzer")"
  corpus="$corpus_root/$name"
  mkdir -p "$corpus"
  seeds="$(dirname "$fuzzer" | sed "s|^build/fuzz/||")/fuzz-corpus"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "== $name: ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=0 "$corpus" >"$corpus_root/$name.log" 2>&1; then
    tail -40 "$corpus_root/$name.log"
    status=1
  else
    grep -a '^Done [0-9]* runs' "$corpus_root/$name.log" || true
  fi
done < <(find build/fuzz/tests -type f -perm -u+x -name '*fuzz*' | sort)
exit "$status"
