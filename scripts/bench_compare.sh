#!/bin/sh
# Times two builds of the interactive program side by side on one table: runs interleaved (before,
# after, before, ...), median wall time of each at 1 processor and at every processor (the program
# uses the processors of its affinity mask), and checks that both wrote the same bytes.
# Usage: scripts/bench_compare.sh BEFORE_BIN [AFTER_BIN] [table] [runs]
#   AFTER_BIN defaults to this tree's build-bench/spectra (built here, Release).
set -eu
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 BEFORE_BIN [AFTER_BIN] [table] [runs]" >&2; exit 2; }
before=$(realpath "$1")
after=${2:-}
table=${3:-../shared/records/laq_long_ms2.csv}
runs=${4:-11}
if [ -z "$after" ]; then
  sh scripts/deps.sh g++ cmake make libcli11-dev nlohmann-json3-dev libfftw3-dev pkgconf
  cmake -S . -B build-bench -DSPECTRA_TESTS=OFF >/dev/null
  cmake --build build-bench -j 2 --target spectra >/dev/null
  after=build-bench/spectra
fi
after=$(realpath "$after")
cores=$(nproc)
last=$((cores - 1))
isa=sse2
for f in avx512f avx2; do
  if grep -q -m1 -w "$f" /proc/cpuinfo; then isa=$f; break; fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(realpath "$table")" "$work/table.csv"
printf 'table.csv\n0.05\nout.csv\n' >"$work/answers"
echo "table: $table; runs: $runs each"
echo "machine: $cores processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), widest ISA $isa"
echo "load before: $(uptime | sed 's/.*load average: //')"
cd "$work"

# Prints the wall time of one run in microseconds; the run's output file goes to $2.
time_one() {
  t0=$(date +%s%N)
  taskset -c "$3" "$1" <answers >/dev/null
  t1=$(date +%s%N)
  mv out.csv "$2"
  echo $(((t1 - t0) / 1000))
}

for cpus in 0 "0-$last"; do
  : >before.times
  : >after.times
  i=0
  while [ "$i" -lt "$runs" ]; do
    time_one "$before" before.csv "$cpus" >>before.times
    time_one "$after" after.csv "$cpus" >>after.times
    cmp -s before.csv after.csv || { echo "the two builds wrote different tables" >&2; exit 1; }
    i=$((i + 1))
  done
  n=$(echo "$cpus" | awk -F- '{ print NF == 1 ? 1 : $2 - $1 + 1 }')
  for which in before after; do
    sort -n "$which.times" | awk -v n="$runs" -v w="$which" -v p="$n" '
      { t[NR] = $1 / 1000 }
      END { printf "%-6s %d processor(s): median %7.1f ms (min %.1f, max %.1f)\n", w, p, t[int((n + 1) / 2)], t[1], t[n] }'
  done
done
echo "load after: $(uptime | sed 's/.*load average: //')"
