#!/bin/sh
# Times spectra-batch on a database-shaped load against the engine alone on the same shape:
# 2000 AT2 files of 8000 samples, 300 log-spaced periods from 0.01 to 10 s, 3 dampings, double,
# every processor. Prints the median wall time of several runs that replace the previous output
# (whose blocks a helper process frees after each run ends) and of as many into a new path, the
# peak memory, and the engine's own time from its benchmark. Usage: scripts/bench_batch.sh [runs]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-3}
sh scripts/deps.sh g++ cmake make time libcli11-dev nlohmann-json3-dev libbenchmark-dev libfftw3-dev pkgconf
cmake -S . -B build-bench -DSPECTRA_TESTS=OFF -DSPECTRA_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target spectra-batch make_records engine_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/examples/make_records "$work/records" 2000 8000
# The records on the device first, so that their writeback does not fall into the timed runs.
sync
echo "2000 AT2 files of 8000 samples; cores: $(nproc)"
args="-p log:0.01:10:300 -d 0.02,0.05,0.1 --precision double --no-progress"
# Times one run writing to $1; appends its microseconds to the file $2.
timed() {
  t0=$(date +%s%N)
  build-bench/spectra-batch $args -o "$1" "$work"/records/rec*.AT2
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000)) >>"$2"
}
# Prints the median, least and most of the times in the file $2, labelled $1.
summary() {
  sort -n "$2" | awk -v n="$runs" -v what="$1" '
    { t[NR] = $1 / 1000 }
    END { printf "spectra-batch, %s: median %.0f ms (min %.0f, max %.0f)\n", what, t[int((n + 1) / 2)], t[1], t[n] }'
}
# Untimed: the output that the first replacing run replaces.
build-bench/spectra-batch $args -o "$work/out.csv" "$work"/records/rec*.AT2
i=0
while [ "$i" -lt "$runs" ]; do
  timed "$work/out.csv" "$work/times"
  rm -f "$work/new.csv"
  timed "$work/new.csv" "$work/new_times"
  i=$((i + 1))
done
/usr/bin/time -f '%M' -o "$work/mem" build-bench/spectra-batch $args -o "$work/out.csv" \
  "$work"/records/rec*.AT2
summary "replacing its previous output" "$work/times"
summary "into a new path" "$work/new_times"
awk '{ printf "peak memory %.1f MB\n", $1 / 1024 }' "$work/mem"
echo "output: $(wc -l <"$work/out.csv") lines"
build-bench/bench/engine_bench --benchmark_filter='database/1' 2>/dev/null | grep database
