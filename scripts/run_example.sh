#!/bin/sh
# Builds the three programs and computes the spectra of the bundled example table, then draws them.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh g++ cmake make libcli11-dev nlohmann-json3-dev libfftw3-dev pkgconf
set -x
cmake -S . -B build -DSPECTRA_TESTS=OFF -DSPECTRA_PYTHON=OFF
cmake --build build -j "$(nproc)" --target spectra spectra-batch spectra-plot
mkdir -p build/example
cp examples/example.csv build/example/
cd build/example
../spectra < ../../examples/answers.txt
../spectra-plot example_spectra.csv --spectra sa,sv,sd --title "Example: 21 synthetic records" -o example_spectra.svg
set +x
echo "spectrum table written to build/example/example_spectra.csv, its picture to build/example/example_spectra.svg"
