#!/bin/sh
# Times the whole program on a real full-length table: median wall time of several runs and the
# peak resident memory. Usage: scripts/bench_program.sh [table] [runs]
set -eu
cd "$(dirname "$0")/.."
table=${1:-../shared/records/laq_long_ms2.csv}
runs=${2:-7}
sh scripts/deps.sh g++ cmake make time libcli11-dev nlohmann-json3-dev libfftw3-dev pkgconf
cmake -S . -B build-bench -DSPECTRA_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target spectra >/dev/null
bin="$PWD/build-bench/spectra"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(realpath "$table")" "$work/table.csv"
printf 'table.csv\n0.05\nout.csv\n' >"$work/answers"
echo "table: $table; cores: $(nproc); runs: $runs"
cd "$work"
i=0
while [ "$i" -lt "$runs" ]; do
  t0=$(date +%s%N)
  "$bin" <answers >/dev/null
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000)) >>times
  i=$((i + 1))
done
/usr/bin/time -f '%M' -o mem "$bin" <answers >/dev/null
sort -n times | awk -v n="$runs" -v peak="$(cat mem)" '
  { t[NR] = $1 / 1000 }
  END { printf "median wall time: %.1f ms (min %.1f, max %.1f); peak memory: %.1f MB\n", t[int((n + 1) / 2)], t[1], t[n], peak / 1024 }'
