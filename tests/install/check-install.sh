#!/usr/bin/env bash
# Installs a build tree into a scratch prefix, checks that the installed shared modules export
# every symbol their installed headers declare, then builds the consumer programs against that
# prefix twice, once through the CMake package and once through pkg-config, and the
# getting-started example through the package, and runs each (those that make a dossier, on
# one of their own), then runs the installed vix on a sample dossier (when the last argument
# says the build made it). Fails at the first step that fails.
#
#   check-install.sh <build tree> <scratch folder> <libdir> <generator> <c++ compiler>
#                    <build type> <c++ flags> <linker flags> <module objects file> [vix]
# The c++ flags are the build's own followed by the warnings, as errors. The module objects
# file is the one check-exports.sh reads.
set -euo pipefail
build_tree=$1 scratch=$2 libdir=$3 generator=$4 cxx=$5 build_type=$6 cxx_flags=$7 linker_flags=$8
module_objects=$9 tool=${10:-}
here="$(cd "$(dirname "$0")" && pwd)"
consumer="$here/consumer"
example="$here/../../examples/getting-started"
prefix="$scratch/prefix"

rm -rf "$scratch"
mkdir -p "$scratch/cmake-dossier" "$scratch/every-class-dossier" "$scratch/pkg-config-dossier" \
  "$scratch/example-dossier"
cmake --install "$build_tree" --prefix "$prefix" >/dev/null

echo "== exports"
bash "$here/check-exports.sh" "$prefix/include" "$prefix/$libdir" "$module_objects"

# configure_against_prefix <source> <build>: a CMake project configured as an application's.
configure_against_prefix() {
  cmake -S "$1" -B "$2" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_FLAGS="$cxx_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" >/dev/null
}

echo "== through the CMake package"
configure_against_prefix "$consumer" "$scratch/cmake-build"
cmake --build "$scratch/cmake-build"
"$scratch/cmake-build/vormak-consumer" "$scratch/cmake-dossier"
"$scratch/cmake-build/vormak-index-only"
"$scratch/cmake-build/vormak-every-class" "$scratch/every-class-dossier"

echo "== through pkg-config"
modules=(VormakIndex vormakdico wbtrv32 Utils32)
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086  # the flags are lists of words
"$cxx" -std=c++20 $cxx_flags $(pkg-config --cflags "${modules[@]}") "$consumer/Consumer.cpp" \
  -o "$scratch/pkg-config-consumer" $linker_flags $(pkg-config --libs "${modules[@]}") \
  -Wl,-rpath,"$(pkg-config --variable=libdir VormakIndex)"
"$scratch/pkg-config-consumer" "$scratch/pkg-config-dossier"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $cxx_flags $(pkg-config --cflags VormakIndex) "$consumer/IndexOnly.cpp" \
  -o "$scratch/pkg-config-index-only" $linker_flags $(pkg-config --libs VormakIndex) \
  -Wl,-rpath,"$(pkg-config --variable=libdir VormakIndex)"
"$scratch/pkg-config-index-only"

echo "== the getting-started example"
configure_against_prefix "$example" "$scratch/example-build"
cmake --build "$scratch/example-build"
"$scratch/example-build/getting-started" "$scratch/example-dossier"

echo "== the installed administration tool"
if [ "$tool" = vix ]; then
  "$prefix/bin/vix" sample "$scratch/vix/dossier" --records 20 >/dev/null
  "$prefix/bin/vix" keys "$scratch/vix/dossier" CLIENTS
fi
