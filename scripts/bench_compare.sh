#!/bin/sh
# Times two builds side by side on one table, runs interleaved (before, after, before, ...): the
# interactive program at 1 processor and at every processor (it uses the processors of its
# affinity mask), and `spectra-batch -f table -p legacy --precision single` (its arithmetic) at
# every processor; prints the median wall time of each and checks that both builds wrote the same
# bytes. BEFORE_BIN is the interactive program of the other build; its spectra-batch sits beside
# it. AFTER_BIN defaults to this tree's build-bench/spectra, built here (Release).
# Usage: scripts/bench_compare.sh BEFORE_BIN [AFTER_BIN] [table] [runs]
set -eu
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 BEFORE_BIN [AFTER_BIN] [table] [runs]" >&2; exit 2; }
before=$(realpath "$1")
after=${2:-}
table=$(realpath "${3:-../shared/records/laq_long_ms2.csv}")
runs=${4:-11}
if [ -z "$after" ]; then
  sh scripts/deps.sh g++ cmake make libcli11-dev nlohmann-json3-dev libfftw3-dev pkgconf
  cmake -S . -B build-bench -DSPECTRA_TESTS=OFF >/dev/null
  cmake --build build-bench -j 2 --target spectra spectra-batch >/dev/null
  after=build-bench/spectra
fi
after=$(realpath "$after")
cores=$(nproc)
isa=sse2
for f in avx512f avx2; do
  if grep -q -m1 -w "$f" /proc/cpuinfo; then isa=$f; break; fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$table" table.csv
printf 'table.csv\n0.05\nout.csv\n' >answers
echo "table: $table; runs: $runs each"
echo "machine: $cores processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), widest ISA $isa"
echo "load before: $(uptime | sed 's/.*load average: //')"

# Runs `$2 ...` on processors $1 with the answers on standard input; prints the wall time in
# microseconds.
time_one() {
  cpus=$1
  shift
  t0=$(date +%s%N)
  taskset -c "$cpus" "$@" <answers >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}

# Prints the median, minimum and maximum of the times in file $1, labelled $2.
report() {
  sort -n "$1" | awk -v n="$runs" -v w="$2" '
    { t[NR] = $1 / 1000 }
    END { printf "%-36s median %7.1f ms (min %.1f, max %.1f)\n", w, t[int((n + 1) / 2)], t[1], t[n] }'
}

batch_args="-f table -p legacy --precision single -o out.csv table.csv"
for case in "program 0" "program 0-$((cores - 1))" "batch 0-$((cores - 1))"; do
  kind=${case% *}
  cpus=${case#* }
  : >before.times
  : >after.times
  i=0
  while [ "$i" -lt "$runs" ]; do
    for which in before after; do
      bin=$before
      [ "$which" = before ] || bin=$after
      if [ "$kind" = batch ]; then
        # shellcheck disable=SC2086 # the arguments split on purpose
        time_one "$cpus" "$(dirname "$bin")/spectra-batch" $batch_args >>"$which.times"
      else
        time_one "$cpus" "$bin" >>"$which.times"
      fi
      mv out.csv "$which.csv"
    done
    cmp -s before.csv after.csv || { echo "the two builds wrote different tables" >&2; exit 1; }
    i=$((i + 1))
  done
  n=$(echo "$cpus" | awk -F- '{ print NF == 1 ? 1 : $2 - $1 + 1 }')
  label=spectra
  [ "$kind" = program ] || label="spectra-batch single legacy"
  report before.times "before $label, $n processor(s):"
  report after.times "after  $label, $n processor(s):"
done
echo "load after: $(uptime | sed 's/.*load average: //')"
