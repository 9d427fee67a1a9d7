#!/bin/sh
# Spectra of a list of records on several hosts with GNU parallel: N shards spread over the hosts
# of a login file (one host a line, e.g. "8/alice@node1"; ":" is this machine), then merged.
#
#   sh examples/cluster/parallel.sh LIST OUTDIR N HOSTS [spectra-batch options]
#
# Every host must see LIST, the records and OUTDIR at the same paths (a shared file system) and
# have spectra-batch on its PATH (or give SPECTRA_BATCH). Each task takes every processor of its
# host; a shard that fails is named by the merge, and can be run again alone.
set -eu
if [ $# -lt 4 ]; then
  echo "usage: $0 LIST OUTDIR N HOSTS [spectra-batch options]" >&2
  exit 2
fi
list=$1
outdir=$2
n=$3
hosts=$4
shift 4
batch=${SPECTRA_BATCH:-spectra-batch}
seq 0 $((n - 1)) | parallel --sshloginfile "$hosts" --workdir "$PWD" --halt never \
  "$batch" --files-from "$list" --shard "{}/$n" --output-dir "$outdir" --no-progress "$@" || true
"$batch" --merge "$outdir"/part-*-of-"$n".csv -o "$outdir/spectra.csv"
