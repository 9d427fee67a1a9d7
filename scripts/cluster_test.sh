#!/bin/sh
# Runs spectra-batch on the engines it is meant for and compares with a single run, byte for
# byte: shards through GNU parallel (the recipe in examples/cluster/parallel.sh), and the example
# Slurm job array on a one-node cluster started here (munged, slurmctld and slurmd with their
# files in a temporary folder, on ports of their own), stopped again by their pid files.
# Usage: scripts/cluster_test.sh BUILD_DIR parallel|slurm. Exit 77 (skipped) where the tools are
# missing or the daemons cannot start on this machine.
set -eu
build=$(cd "$1" && pwd)
what=$2
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/spectra-cluster-XXXXXX)
daemons=""
stop() {
  for pidfile in $daemons; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  sleep 1
  rm -rf "$work"
}
trap stop EXIT
skip() {
  echo "skipped: $*"
  exit 77
}

cd "$work"
"$build/examples/make_records" records 24 2000 >/dev/null
ls "$work"/records/*.AT2 >list
export SPECTRA_BATCH="$build/spectra-batch"
opts="-p log:0.05:5:25 -d 0.02,0.05"
"$SPECTRA_BATCH" $opts --files-from list --no-progress -o single.csv

case $what in
parallel)
  command -v parallel >/dev/null || skip "GNU parallel is not installed (Debian package parallel)"
  echo : >hosts
  sh "$root/examples/cluster/parallel.sh" list parts 5 hosts $opts
  cmp single.csv parts/spectra.csv
  # A task killed midway leaves no part, not even a temporary file. It is stopped once it has
  # read its list and printed its first note, which comes before any oscillator moves: a point
  # that depends on no clock. (Its temporary file may have no name to wait for.)
  mkfifo said
  "$SPECTRA_BATCH" -p log:0.01:10:3000 -d 0.02,0.05 --files-from list --shard 2/5 \
    --output-dir killed --no-progress 2>said &
  task=$!
  exec 3<said
  read -r _ <&3 || true
  kill -TERM "$task" 2>/dev/null || true
  cat <&3 >/dev/null
  exec 3<&-
  wait "$task" || true
  if [ -e killed/part-2-of-5.csv ]; then
    # It ended before the signal: nothing to learn from this run.
    echo "the task ended before it could be stopped"
  elif [ -n "$(ls -A killed 2>/dev/null)" ]; then
    echo "a stopped task left files: $(ls -A killed)" >&2
    exit 1
  fi
  # A missing part is named by the merge, which writes nothing.
  rm parts/part-2-of-5.csv
  if "$SPECTRA_BATCH" --merge parts/part-*-of-5.csv -o again.csv 2>err; then
    echo "the merge took an incomplete set of parts" >&2
    exit 1
  fi
  grep -q "part 2 of 5 is missing" err
  [ ! -e again.csv ]
  ;;
slurm)
  for tool in munged slurmctld slurmd sbatch sinfo; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (Debian packages slurm-wlm and munge)"
  done
  [ "$(id -u)" -eq 0 ] || skip "the daemons are started as root here"
  host=$(hostname -s)
  mkdir -p spool state log
  dd if=/dev/urandom of=munge.key bs=1024 count=1 2>/dev/null
  chmod 400 munge.key
  munged --force --key-file="$work/munge.key" --socket="$work/munge.socket" \
    --pid-file="$work/munged.pid" --log-file="$work/log/munged.log" \
    --seed-file="$work/munge.seed" || skip "munged does not start here"
  daemons="$work/munged.pid"
  cat >slurm.conf <<CONF
ClusterName=spectra
SlurmctldHost=$host
SlurmctldPort=${SPECTRA_SLURMCTLD_PORT:-26817}
SlurmdPort=${SPECTRA_SLURMD_PORT:-26818}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  printf 'CgroupPlugin=autodetect\nIgnoreSystemd=yes\n' >cgroup.conf
  export SLURM_CONF="$work/slurm.conf"
  slurmctld -f "$SLURM_CONF" || skip "slurmctld does not start here"
  daemons="$daemons $work/slurmctld.pid"
  slurmd -f "$SLURM_CONF" || skip "slurmd does not start here"
  daemons="$daemons $work/slurmd.pid"
  tries=0
  until [ "$(sinfo -h -o %T 2>/dev/null)" = idle ]; do
    tries=$((tries + 1))
    [ "$tries" -le 60 ] || skip "the node did not become idle: $(tail -3 log/slurmd.log 2>/dev/null)"
    sleep 0.5
  done
  sbatch --wait --array=0-3 --cpus-per-task=1 --chdir="$work" \
    "$root/examples/cluster/spectra-array.sbatch" list parts $opts >/dev/null
  "$SPECTRA_BATCH" --merge parts/part-*-of-4.csv -o merged.csv
  cmp single.csv merged.csv
  ;;
*)
  echo "usage: $0 BUILD_DIR parallel|slurm" >&2
  exit 2
  ;;
esac
echo "$what: the merged parts equal the single run"
