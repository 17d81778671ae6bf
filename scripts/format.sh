#!/usr/bin/env bash
# Formats the C++ sources that git tracks with the repository's .clang-format.
# Usage: scripts/format.sh           rewrite the files in place
#        scripts/format.sh --check   change nothing; list the files that would change and exit 1
#                                    when there is one
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh clang-format
mapfile -t files < <(git ls-files '*.h' '*.cpp')
case "${1:-}" in
  "")
    printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format -i
    ;;
  --check)
    unformatted=()
    for file in "${files[@]}"; do
      clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
    done
    if [ "${#unformatted[@]}" -gt 0 ]; then
      printf 'not formatted: %s\n' "${unformatted[@]}"
      exit 1
    fi
    ;;
  *)
    echo "usage: scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac
