#!/bin/sh
# Times spectra-batch on a database-shaped load against the engine alone on the same shape:
# 2000 AT2 files of 8000 samples, 300 log-spaced periods from 0.01 to 10 s, 3 dampings, double,
# every processor. Prints the median wall time of several runs, the peak memory, and the
# engine's own time from its benchmark. Usage: scripts/bench_batch.sh [runs]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-3}
sh scripts/deps.sh g++ cmake make time libcli11-dev libbenchmark-dev
cmake -S . -B build-bench -DSPECTRA_TESTS=OFF -DSPECTRA_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target spectra-batch make_records engine_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/examples/make_records "$work/records" 2000 8000
echo "2000 AT2 files of 8000 samples; cores: $(nproc)"
args="-p log:0.01:10:300 -d 0.02,0.05,0.1 --precision double --no-progress -o $work/out.csv"
i=0
while [ "$i" -lt "$runs" ]; do
  t0=$(date +%s%N)
  build-bench/spectra-batch $args "$work"/records/rec*.AT2
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000)) >>"$work/times"
  i=$((i + 1))
done
/usr/bin/time -f '%M' -o "$work/mem" build-bench/spectra-batch $args "$work"/records/rec*.AT2
sort -n "$work/times" | awk -v n="$runs" -v peak="$(cat "$work/mem")" '
  { t[NR] = $1 / 1000 }
  END { printf "spectra-batch: median %.0f ms (min %.0f, max %.0f); peak memory %.1f MB\n", t[int((n + 1) / 2)], t[1], t[n], peak / 1024 }'
echo "output: $(wc -l <"$work/out.csv") lines"
build-bench/bench/engine_bench --benchmark_filter='database/1' 2>/dev/null | grep database
