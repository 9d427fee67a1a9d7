#!/bin/sh
# Configures the project where pybind11 is not found: the Python module is left out, said out
# loud, and the configure succeeds; asked for with -DSPECTRA_PYTHON=ON it fails naming the package.
# Usage: python_default.sh SOURCE_DIR SCRATCH_DIR
set -eu
source=$1 scratch=$2
rm -rf "$scratch"
cmake -S "$source" -B "$scratch/auto" -DSPECTRA_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON \
  > "$scratch.auto.log" 2>&1 || { cat "$scratch.auto.log"; exit 1; }
grep "the Python module is left out: it needs python3-pybind11" "$scratch.auto.log"
grep "python=OFF" "$scratch.auto.log"
if cmake -S "$source" -B "$scratch/on" -DSPECTRA_TESTS=OFF -DSPECTRA_PYTHON=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON > "$scratch.on.log" 2>&1; then
  echo "configured with -DSPECTRA_PYTHON=ON and no pybind11"
  exit 1
fi
grep -A1 "The Python module needs: python3-pybind11" "$scratch.on.log"
