#!/bin/sh
# Times the whole program on a real full-length table: median wall time of several runs and the
# peak resident memory. Usage: scripts/bench_program.sh [table] [runs]
set -eu
cd "$(dirname "$0")/.."
table=${1:-../shared/records/laq_long_ms2.csv}
runs=${2:-7}
sh scripts/deps.sh g++ cmake make time
cmake -S . -B build -DSPECTRA_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target spectra >/dev/null
bin="$PWD/build/spectra"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(realpath "$table")" "$work/table.csv"
printf 'table.csv\n0.05\nout.csv\n' >"$work/answers"
echo "table: $table; cores: $(nproc); runs: $runs"
i=0
while [ "$i" -lt "$runs" ]; do
  (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time.$i" "$bin" <answers >/dev/null)
  i=$((i + 1))
done
cat "$work"/time.* | sort -n | awk -v n="$runs" '
  { t[NR] = $1; if ($2 > m) m = $2 }
  END { printf "median wall time: %.3f s (min %.3f, max %.3f); peak memory: %.1f MB\n", t[int((n + 1) / 2)], t[1], t[n], m / 1024 }'
