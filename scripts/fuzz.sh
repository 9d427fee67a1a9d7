#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer (ASan and UBSan) and runs each one on its seed
# corpus. FUZZ_SECONDS=N runs each for N seconds instead of its fixed, seeded number of inputs.
# Any finding (a sanitizer report, a crash, a hang, a difference) fails the script; libFuzzer
# leaves the input in build-fuzz/findings.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh clang-14 libclang-rt-14-dev cmake make nlohmann-json3-dev
build=build-fuzz
set -x
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DSPECTRA_FUZZ=ON -DSPECTRA_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/seeds" "$build/corpus"
mkdir -p "$build/findings"
"$build/fuzz/make_seeds" "$build/seeds"
set +x
# Inputs per target for the CI run: about a minute in all on this kind of machine.
for job in table_read:200000 damping_read:500000 name_read:500000 table_differential:150000 \
  plot_csv_read:200000 plot_target_read:200000 periods:200000 table_double:15000 \
  at2_read:30000 columns_read:60000 table_records_read:8000 detect:40000 oversample:20000 \
  side_file_read:60000 knet_read:30000 esm_read:30000 smc_read:30000 bbp_read:30000 \
  select_meta_read:60000 select_target:60000 select_spectra_read:3000 \
  cosmos_read:30000 csmip_read:30000 geonet_read:30000 fixed_fields:60000; do
  target=${job%%:*}
  runs=${job#*:}
  mkdir -p "$build/corpus/$target"
  [ ! -d "$build/seeds/$target" ] || cp "$build/seeds/$target/"* "$build/corpus/$target/"
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    limit="-max_total_time=$FUZZ_SECONDS"
  else
    limit="-seed=1 -runs=$runs"
  fi
  echo "+ $target $limit"
  # A target's own dictionary where it has one (the record readers share records.dict).
  dict=fuzz/syntax.dict
  case $target in
    at2_read | columns_read | table_records_read | detect | knet_read | esm_read | smc_read | \
      bbp_read) dict=fuzz/records.dict ;;
    side_file_read) dict=fuzz/side_file.dict ;;
    cosmos_read | csmip_read | geonet_read | fixed_fields) dict=fuzz/strong_motion.dict ;;
  esac
  "$build/fuzz/${target}_fuzz" $limit -timeout=10 -dict="$dict" \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 "$build/corpus/$target" \
    2>"$build/$target.log" || { tail -40 "$build/$target.log"; exit 1; }
  grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec" "$build/$target.log"
done
