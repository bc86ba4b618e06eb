#!/usr/bin/env bash
# Runs veltra as the ranks of an MPI job on this machine, for the tests.
# Usage: run_ranks.sh RANKS VELTRA ARGUMENT...      (in the scene's directory)
#        run_ranks.sh --signal TARGET SIGNAL RANKS VELTRA ARGUMENT...
#   With --signal, TARGET (a rank's number, or mpirun) is sent SIGNAL (KILL, TERM, ...) once
#   rank 0 has begun to render, and the job's exit status is printed as "mpirun status N".
# Every run is bounded by a timeout, so that no rank outlives the test.
set -u
# Under the sanitizers, Open MPI's own allocations are not the program's leaks; they are only
# recognised with full stacks, which need the slow unwinder.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/mpi_leaks.supp:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
mpi=(timeout -k 5 120 mpirun --oversubscribe --bind-to none)
[[ $(id -u) -eq 0 ]] && mpi+=(--allow-run-as-root)
if [[ "$1" != "--signal" ]]; then
  ranks=$1
  shift
  exec "${mpi[@]}" -n "$ranks" "$@"
fi
target=$2
signal=$3
ranks=$4
shift 4
out=$(mktemp)
"${mpi[@]}" -n "$ranks" "$@" >"$out" &
job=$!
# Rank 0 prints the progress scale when it begins to render.
for _ in $(seq 1 600); do
  grep -q -- "100%" "$out" && break
  sleep 0.1
done
sleep 0.3
# Only this job's processes: its mpirun, the child of timeout, and mpirun's children.
launcher=$(pgrep -P "$job" | head -1)
if [[ "$target" == mpirun ]]; then
  kill -"$signal" "$launcher"
else
  for pid in $(pgrep -P "$launcher"); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "OMPI_COMM_WORLD_RANK=$target"; then
      kill -"$signal" "$pid"
    fi
  done
fi
wait "$job"
status=$?
cat "$out"
rm -f "$out"
echo "mpirun status $status"
