#!/usr/bin/env bash
# An MPI job across two machines, the way a hostfile runs one: mpirun starts the second machine's
# ranks over ssh, and they reach rank 0 over TCP. The second machine is this one seen through
# namespaces of its own: its own host name (so Open MPI takes it for another node and shares no
# memory with it) and an empty scene directory (so nothing there can be read from a shared file
# system). Its sshd listens on 127.0.0.2 only, for a key made for the test.
#   two_machines_e2e.sh VELTRA
# Checks: every gallery scene, and the glass scene with --streams rows, give the bytes and the
# standard output of one process; a rank killed on the second machine is reported by rank 0,
# which keeps the earlier image.
set -u
source "$(dirname "$0")/../support/e2e.sh"
veltra=$(realpath "$1")
examples="$(dirname "$0")/../../examples"

[[ $(id -u) -eq 0 ]] || skip "the second machine's namespaces need root"
for tool in mpirun sshd ssh ssh-keygen unshare timeout; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] ||
    skip "$tool is not installed (bash scripts/deps.sh installs it)"
done
[[ -f "$(dirname "$veltra")/libveltra_mpi.so" ]] || skip "veltra was built without MPI"

make_work_dir
sshd_pid=""
end_second_machine() {
  [[ -n $sshd_pid ]] && kill "$sshd_pid" 2>/dev/null
  end_test_processes
}
trap end_second_machine EXIT

mkdir -p "$work/scene" "$work/one" "$work/keys"
ssh-keygen -q -t ed25519 -N '' -f "$work/keys/host" >/dev/null
ssh-keygen -q -t ed25519 -N '' -f "$work/keys/user" >/dev/null
cp "$work/keys/user.pub" "$work/keys/authorized_keys"
port=$((20000 + RANDOM % 20000))
cat >"$work/keys/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.2
HostKey $work/keys/host
AuthorizedKeysFile $work/keys/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
EOF
mkdir -p /run/sshd
unshare --uts --mount --propagation private sh -c \
  "hostname veltra-second && mount -t tmpfs scene '$work/scene' &&
   exec /usr/sbin/sshd -D -e -f '$work/keys/sshd_config'" 2>"$work/sshd.log" &
sshd_pid=$!

# mpirun calls the agent as: agent HOST COMMAND...; every host of the hostfile but this one is
# the second machine.
cat >"$work/keys/agent" <<EOF
#!/bin/sh
shift
exec ssh -p $port -i '$work/keys/user' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
  -o LogLevel=ERROR -o BatchMode=yes 127.0.0.2 "\$@"
EOF
chmod +x "$work/keys/agent"
second_machine_answers() { [[ $("$work/keys/agent" host hostname 2>/dev/null) == veltra-second ]]; }
wait_for 100 second_machine_answers || skip "no sshd for the second machine: $(tail -n 3 "$work/sshd.log")"
printf 'localhost slots=2\nveltra-second slots=2\n' >"$work/hosts"

# As for the ranks of one machine (run_ranks.sh): Open MPI's own allocations are not leaks. The
# second machine's ranks get the sanitizers' settings through mpirun, not through ssh.
export LSAN_OPTIONS="suppressions=$(realpath "$(dirname "$0")")/mpi_leaks.supp:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
job=(timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe --bind-to none --hostfile "$work/hosts"
     --mca plm_rsh_agent "$work/keys/agent" -x VELTRA_TEST_JOB="$work" -x LSAN_OPTIONS -n 4)
for setting in ASAN_OPTIONS UBSAN_OPTIONS; do
  [[ -n ${!setting:-} ]] && job+=(-x "$setting")
done
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Renders SCENE (with OPTIONS) in one process and across the two machines, comparing the files
# written and standard output.
compare_scene() {
  local scene=$1
  shift
  rm -rf "${work:?}/scene/"* "${work:?}/one/"*
  cp "$examples"/*.vtr "$examples"/*.inc "$work/one/"
  cp -r "$examples/models" "$work/one/"
  cp -r "$work/one/." "$work/scene/"
  [[ -z $("$work/keys/agent" host ls -A "$work/scene") ]] || fail "the second machine sees the scene"
  (cd "$work/one" && "$veltra" --batch "$@" "$scene" >"$work/one.out" 2>/dev/null)
  local one_status=$?
  (cd "$work/scene" && "${job[@]}" "$veltra" --batch "$@" "$scene" >"$work/two.out" 2>"$work/two.err")
  local two_status=$?
  [[ $one_status == "$two_status" ]] || fail "$scene $*: status $one_status alone, $two_status across"
  cmp -s "$work/one.out" "$work/two.out" || fail "$scene $*: standard output differs"
  local file
  for file in "$work/one"/*; do
    cmp -s "$file" "$work/scene/$(basename "$file")" 2>/dev/null ||
      [[ -d $file ]] || fail "$scene $*: $(basename "$file") differs"
  done
  [[ $two_status == 0 ]] || tail -n 5 "$work/two.err"
}

for scene in "$examples"/*.vtr; do
  compare_scene "$(basename "$scene")"
done
compare_scene glass.vtr --streams rows

# A rank of the second machine killed once rank 0 has begun to render. It is stopped first, for
# long enough that rank 0's answer to a request for bands it may have just sent reaches it alive:
# Open MPI's TCP layer ends a process whose message cannot reach its peer (it connects again to a
# rank that has died: "failed to TCP connect ... Operation now in progress"), so an answer sent
# in the instant after the kill would take rank 0 down before it could report, and with it the
# test (about one run in ten under load). That race is Open MPI's; docs/mpi.md says so.
rm -rf "${work:?}/scene/"*
cp "$examples/glass.vtr" "$examples/palette.inc" "$work/scene/"
sed -E -i 's/^([[:space:]]*)resolution[[:space:]]+[0-9]+[[:space:]]+[0-9]+/\1resolution 1600 1200/' \
  "$work/scene/glass.vtr"
echo "an earlier image" >"$work/scene/glass.tga"
# mpirun ends the other ranks a second after it signals them (odls_base_sigkill_timeout), in
# which rank 0 waits up to 0.9 s for their word; on a loaded machine that second can run out
# before rank 0 has reported, so the job gives it five.
(cd "$work/scene" && "${job[@]:0:5}" --mca odls_base_sigkill_timeout 5 "${job[@]:5}" "$veltra" \
   --batch -j 1 --streams rows glass.vtr >"$work/kill.out" 2>&1) &
killed_job=$!
wait_for 600 grep -q -- "100%" "$work/kill.out"
sleep 0.3
rank_three() {
  local pid
  for pid in $(pgrep -x veltra); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "VELTRA_TEST_JOB=$work" &&
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "OMPI_COMM_WORLD_RANK=3" && echo "$pid"
  done
}
victim=$(rank_three)
[[ -n $victim ]] || fail "no rank 3 to kill"
if [[ -n $victim ]]; then
  kill -STOP "$victim"
  sleep 0.5
  kill -KILL "$victim"
fi
wait "$killed_job"
status=$?
[[ $status != 0 ]] || fail "a killed rank gave mpirun status 0"
grep -q "veltra: rank 3 was lost, with rows " "$work/kill.out" || fail "no report of rank 3"
grep -q "no image written" "$work/kill.out" || fail "no 'no image written'"
[[ $(cat "$work/scene/glass.tga") == "an earlier image" ]] || fail "the earlier image was replaced"
[[ $(ls "$work/scene") == $'glass.tga\nglass.vtr\npalette.inc' ]] || fail "files left: $(ls "$work/scene")"

[[ $failures == 0 ]] || { cat "$work/kill.out"; exit 1; }
echo "two machines: every scene the same, the lost rank reported"
