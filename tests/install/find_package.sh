#!/bin/sh
# Installs the build tree into a scratch prefix, builds a consumer program against it with
# find_package(spectra) and runs it on a record: 1 Hz sine, so PSA at 1 s exceeds PSA at 0.2 s.
# Usage: find_package.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR [consumer link flags]
set -eu
build=$1 source=$2 scratch=$3 flags=${4:-}
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" --component development > "$scratch/install.log"
cmake -S "$source/tests/install/consumer" -B "$scratch/consumer" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_EXE_LINKER_FLAGS="$flags" > "$scratch/configure.log"
cmake --build "$scratch/consumer" -j 2 > "$scratch/build.log"
awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%.2f %.9f\n", i * 0.01, 0.3 * sin(2 * 3.14159265358979 * i * 0.01) }' \
  > "$scratch/sine.txt"
out=$("$scratch/consumer/consumer" "$scratch/sine.txt")
echo "$out"
echo "$out" | awk '$1 == "psa" && $3 > $2 && $2 > 0 { ok = 1 } END { exit !ok }'
