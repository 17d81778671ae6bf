#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need, when they
# are missing. Pass extra package names to install them too (the fuzz preset adds clang).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libsodium-dev nlohmann-json3-dev libcli11-dev
  postgresql libpq-dev
  gnuplot-nox
  tzdata libfaketime
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
fi
