#!/bin/sh
# Builds the program and every test, then runs them all.
# BUILD_DIR (default build) and extra CMake arguments (e.g. -DSPECTRA_WERROR=ON) may be given.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh g++ cmake make libgtest-dev libcli11-dev python3-dev python3-pybind11 \
  python3-numpy python3-venv nlohmann-json3-dev libtinyxml2-dev libpng-dev librsvg2-bin parallel slurm-wlm munge \
  libfftw3-dev pkgconf
build=${BUILD_DIR:-build}
set -x
cmake -S . -B "$build" -DSPECTRA_TESTS=ON -DSPECTRA_PYTHON=ON "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
