#!/bin/sh
# Runs the example and renders its picture to the PNG the README shows.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh librsvg2-bin
sh scripts/run_example.sh
set -x
mkdir -p docs
rsvg-convert -o docs/example_spectra.png build/example/example_spectra.svg
