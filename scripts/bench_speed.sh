#!/bin/sh
# Times, side by side, this tree against an earlier Release build, where a user waits: one record
# on 1 and 8 threads (the engine and the Python module), spectra-batch on one 21-record table,
# RotD against the two components' spectra at short and long grids, and spectra-batch's long
# layout against the engine alone. The two builds take turns, round after round; each figure is
# the median of the rounds (wall and processor time, ms).
# Usage: scripts/bench_speed.sh BEFORE_BUILD [ROUNDS] [RECORDS_DIR]
set -eu
cd "$(dirname "$0")/.."
before=$(realpath "$1")
rounds=${2:-5}
shared=$(realpath "${3:-../shared/records}")
sh scripts/deps.sh g++ cmake make time python3-dev python3-numpy python3-pybind11 libcli11-dev \
  nlohmann-json3-dev libfftw3-dev pkgconf
echo "+ cmake -S . -B build-bench -DSPECTRA_TESTS=OFF -DSPECTRA_PYTHON=ON"
cmake -S . -B build-bench -DSPECTRA_TESTS=OFF -DSPECTRA_PYTHON=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target spectra-batch make_records spectra_python \
  >/dev/null
after=$PWD/build-bench
# The interpreter the module was built for, which may not be the first python3 on the PATH.
py=$(sed -n 's/^_Python3_EXECUTABLE:INTERNAL=//p' "$after/CMakeCache.txt")
: "${py:=python3}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The probe built against the libraries of build $1 and the headers of its sources, into $2.
probe() {
  src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt")
  libs=""
  for l in batch/libspectra_batch records/libspectra_records io/libspectra_io \
    engine/libspectra_engine response/libspectra_response base/libspectra_base \
    base/libspectra_cli; do
    [ -f "$1/$l.a" ] && libs="$libs $1/$l.a"
  done
  # shellcheck disable=SC2086
  g++ -O2 -std=c++20 -ffp-contract=off -I"$src" bench/speed_probe.cpp -Wl,--start-group $libs \
    -Wl,--end-group -lquadmath $(pkg-config --libs fftw3) -lpthread -o "$2"
}
probe "$before" "$work/probe_before"
probe "$after" "$work/probe_after"
echo "cores: $(nproc); $(lscpu | sed -n 's/^Model name: *//p'); engine ISA:" \
  "$("$work/probe_after" info); rounds: $rounds"

# One record of 16000 samples at 2991 periods in Python: median wall and processor ms of 7 calls.
cat >"$work/one.py" <<'EOF'
import sys, time
import numpy as np
import spectra
threads = int(sys.argv[1])
t = np.arange(16000) * 0.005
acc = 0.2 * np.minimum(t / 2, np.exp(-0.15 * (t - 2))) * (np.sin(9 * t) + 0.5 * np.sin(21 * t))
periods = np.arange(10, 3001) / 200.0
spectra.response_spectra(acc, 0.005, periods, 0.05, threads=threads)
walls, cpus = [], []
for _ in range(7):
    w, c = time.perf_counter(), time.process_time()
    spectra.response_spectra(acc, 0.005, periods, 0.05, threads=threads)
    walls.append(time.perf_counter() - w)
    cpus.append(time.process_time() - c)
print("%.3f %.3f" % (sorted(walls)[3] * 1e3, sorted(cpus)[3] * 1e3))
EOF

# Goal 4's load: AT2 files of 8000 samples, 300 periods, 3 dampings.
"$after/examples/make_records" "$work/records" 500 8000 >/dev/null
sync

# Appends "wall cpu" (ms) of spectra-batch (build $1, then its arguments) to $work/$2.
batch_run() {
  b=$1
  key=$2
  shift 2
  t0=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$work/cpu" "$b/spectra-batch" --no-progress -o "$work/out.csv" "$@"
  t1=$(date +%s%N)
  awk -v w="$(((t1 - t0) / 1000))" '{ printf "%.3f %.3f\n", w / 1000, ($1 + $2) * 1000 }' \
    "$work/cpu" >>"$work/$key"
}

table="$shared/laq_long_ms2.csv"
pairs="$shared/nga_med_g.csv:2-3,4-5,6-7 $shared/laq_long_ms2.csv:1-2,4-5,7-8,10-11,13-14"
r=0
while [ "$r" -lt "$rounds" ]; do
  for which in before after; do
    b=$before
    [ "$which" = after ] && b=$after
    p="$work/probe_$which"
    for th in 1 8; do
      "$p" one "$th" 7 >>"$work/one_$th.$which"
      PYTHONPATH="$b/python" "$py" "$work/one.py" "$th" >>"$work/py_$th.$which"
      for prec in double single; do
        batch_run "$b" "table_${prec}_$th.$which" -f table -u m/s2 -p legacy --precision "$prec" \
          -j "$th" "$table"
      done
    done
    for grid in 1 nga log300 legacy; do
      for keep in 0 1; do
        # shellcheck disable=SC2086
        "$p" rotd "$grid" "$keep" 3 $pairs >>"$work/rotd_${grid}_$keep.$which"
        "$p" rotd "$grid" "$keep" 3 synthetic >>"$work/rotsyn_${grid}_$keep.$which"
      done
    done
    batch_run "$b" "db_batch.$which" -p log:0.01:10:300 -d 0.02,0.05,0.1 --precision double \
      -j 8 "$work"/records/rec*.AT2
    "$p" records 8 "$work"/records/rec*.AT2 >>"$work/db_engine.$which"
  done
  r=$((r + 1))
done

# Prints the median of column $2 of file $1.
median() {
  sort -g -k "$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { printf "%.2f", v[int((NR + 1) / 2)] }'
}
# Prints a row: label $1, then wall and processor medians of $2.before and $2.after.
row() {
  printf '%-58s %9s %9s | %9s %9s\n' "$1" "$(median "$work/$2.before" 1)" \
    "$(median "$work/$2.before" 2)" "$(median "$work/$2.after" 1)" "$(median "$work/$2.after" 2)"
}
# Prints the scaling from 1 to 8 threads of $2 (wall ratio), labelled $1.
scaling() {
  for which in before after; do
    printf '%s ' "$(awk -v a="$(median "$work/${2}_1.$which" 1)" \
      -v b="$(median "$work/${2}_8.$which" 1)" 'BEGIN { printf "%.2fx", a / b }')"
  done | awk -v what="$1" '{ printf "%-58s before %s  after %s\n", what, $1, $2 }'
}
printf '\n%-58s %19s | %19s\n' "" "before (wall cpu ms)" "after (wall cpu ms)"
echo "Goal 2: one record of 16000 samples at 2991 periods, double"
row "  engine, 1 thread" one_1
row "  engine, 8 threads" one_8
scaling "  engine scaling 1 -> 8 threads" one
row "  Python module, 1 thread" py_1
row "  Python module, 8 threads" py_8
scaling "  Python scaling 1 -> 8 threads" py
echo "Goal 2: spectra-batch -f table -p legacy on laq_long_ms2.csv (21 x 33000 samples)"
for prec in double single; do
  row "  $prec, -j 1" "table_${prec}_1"
  row "  $prec, -j 8" "table_${prec}_8"
  scaling "  $prec scaling -j 1 -> -j 8" "table_$prec"
done
echo "Goal 3: RotD00/50/100 against the two components' spectra, 1 thread, summed over the pairs"
echo "  (columns: spectra cpu ms, RotD cpu ms, ratio; plan: coefficients kept across calls)"
for set in rotd rotsyn; do
  for grid in 1 nga log300 legacy; do
    for keep in 0 1; do
      label="real pairs"
      [ "$set" = rotsyn ] && label="synthetic pairs"
      for which in before after; do
        f="$work/${set}_${grid}_$keep.$which"
        printf '%s %s %s\n' "$(median "$f" 1)" "$(median "$f" 2)" "$(median "$f" 3)"
      done | awk -v what="  $label, grid $grid, plan $keep" '
        NR == 1 { b = $0 } NR == 2 { printf "%-58s %s | %s\n", what, b, $0 }'
    done
  done
done
echo "Goal 4: 500 AT2 files of 8000 samples, 300 periods, 3 dampings, double, 8 threads, long layout"
row "  spectra-batch" db_batch
row "  the engine alone on the same records" db_engine
for which in before after; do
  awk -v a="$(median "$work/db_batch.$which" 2)" -v b="$(median "$work/db_engine.$which" 2)" \
    -v w="$which" 'BEGIN { printf "  spectra-batch CPU over the engine alone, %s: %+.1f %%\n", w, (a / b - 1) * 100 }'
done
