#!/bin/bash
# Spectra of a list of records as a Slurm job array: task K of N computes the K-th of N blocks
# of the list, and `spectra-batch --merge` joins the parts afterwards.
#
#   sbatch --array=0-7 examples/cluster/spectra-array.sbatch LIST OUTDIR [spectra-batch options]
#   spectra-batch --merge OUTDIR/part-*-of-8.csv -o spectra.csv
#
# The number of tasks is the array's size: --array=0-(N-1) on the command line (or the line
# below) makes N shards; each task reads N from SLURM_ARRAY_TASK_COUNT, so nothing else changes.
# Threads per task follow --cpus-per-task. SPECTRA_BATCH names the program if it is not on PATH.
#SBATCH --job-name=spectra
#SBATCH --array=0-7
#SBATCH --cpus-per-task=4
#SBATCH --output=spectra-%A_%a.log
set -eu
if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=0-(N-1) $0 LIST OUTDIR [spectra-batch options]" >&2
  exit 2
fi
list=$1
outdir=$2
shift 2
exec "${SPECTRA_BATCH:-spectra-batch}" --files-from "$list" \
  --shard "${SLURM_ARRAY_TASK_ID}/${SLURM_ARRAY_TASK_COUNT}" --output-dir "$outdir" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" --no-progress "$@"
