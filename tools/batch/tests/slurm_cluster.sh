# SPDX-License-Identifier: BSD-3-Clause
# A private single-node Slurm for tests and measurements, sourced by them:
# munged with its own key and socket folder, slurmctld and slurmd in the
# foreground on loopback ports chosen free at run time, state and logs in
# the folder given. Nothing outside that folder is used or changed.
#
#   source slurm_cluster.sh
#   slurm_start DIR || skip "$slurm_why"   # exports SLURM_CONF
#   ...sbatch, squeue...
#   slurm_stop                             # stops every daemon by its pid
#
# slurm_start gives 1 with the reason in $slurm_why when Slurm cannot start
# on this machine (a program missing, a daemon that does not come up).

slurm_pids=()

# A TCP port on the loopback that nothing listens on now.
slurm_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

slurm_start() {
  local dir=$1 p
  slurm_why=""
  for p in munged slurmctld slurmd sbatch squeue scontrol; do
    if ! command -v "$p" >/dev/null && [[ ! -x /usr/sbin/$p ]]; then
      slurm_why="$p is not installed"
      return 1
    fi
  done
  export PATH=$PATH:/usr/sbin
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 700 "$dir"
  chmod 755 "$dir/munge"     # munged refuses a socket folder others may write to
  dd if=/dev/urandom of="$dir/munge/key" bs=1024 count=1 status=none
  chmod 600 "$dir/munge/key"
  munged --foreground --force --key-file="$dir/munge/key" --socket="$dir/munge/socket" \
    --pid-file="$dir/munge/pid" --log-file="$dir/log/munged.log" --seed-file="$dir/munge/seed" \
    > "$dir/log/munged.out" 2>&1 &
  slurm_pids+=($!)
  local node cpus mem
  node=$(hostname -s)
  # The machine's own figures, so that a machine with fewer cores works.
  cpus=$(slurmd -C | sed -n 's/.*CPUs=\([0-9]*\).*/\1/p')
  mem=$(slurmd -C | sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p')
  cat > "$dir/slurm.conf" <<EOF
ClusterName=winnowtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(slurm_free_port)
SlurmdPort=$(slurm_free_port)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
SlurmctldTimeout=30
SlurmdTimeout=30
MessageTimeout=30
KillWait=5
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=winnow Nodes=$node Default=YES MaxTime=INFINITE State=UP
# Batch jobs scheduled at once, not up to 3 s later (the default delay,
# which a busy cluster's many submissions amortize).
SchedulerParameters=batch_sched_delay=0,sched_min_interval=1
EOF
  export SLURM_CONF=$dir/slurm.conf
  slurm_dir=$dir
  local i
  for i in $(seq 1 100); do [[ -S $dir/munge/socket ]] && break; sleep 0.05; done
  if [[ ! -S $dir/munge/socket ]]; then
    slurm_why="munged did not start: $(tail -n 3 "$dir/log/munged.out" "$dir/log/munged.log" 2>/dev/null | tr '\n' ' ')"
    return 1
  fi
  slurmctld -D -i -f "$SLURM_CONF" > "$dir/log/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  slurmd -D -f "$SLURM_CONF" > "$dir/log/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  for i in $(seq 1 300); do
    if sinfo -h -N -o '%T' 2>/dev/null | grep -q -E '^(idle|mixed|allocated)'; then
      return 0
    fi
    sleep 0.1
  done
  slurm_why="the node did not come up: $(tail -n 2 "$dir/log/slurmctld.log" "$dir/log/slurmd.log" 2>/dev/null | tr '\n' ' ')"
  return 1
}

# Waits until job JOBID (every task of an array) has left the queue.
slurm_wait() {
  local i
  for i in $(seq 1 "${2:-1200}"); do
    [[ -z $(squeue -h -j "$1" -o %i 2>/dev/null) ]] && return 0
    sleep 0.1
  done
  return 1
}

slurm_stop() {
  local p i e
  # Cancel what is still queued or running first, so that slurmd ends each
  # job's step daemon (slurmstepd) and its processes: killed with slurmd
  # gone, they would outlive the test.
  if [[ -n ${slurm_dir:-} && ${#slurm_pids[@]} -gt 0 ]]; then
    scancel -u "$(id -un)" 2>/dev/null || true
    for i in $(seq 1 100); do
      [[ -z $(squeue -h -o %i 2>/dev/null) ]] && break
      sleep 0.1
    done
  fi
  for p in "${slurm_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${slurm_pids[@]}"; do
    for i in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  slurm_pids=()
  # A step daemon left behind anyway (slurmd killed before it could end
  # it) inherited slurmd's environment, which names this cluster's
  # configuration. Each step runs in a session of its own with the job's
  # processes: end those sessions, and only those.
  local sid own
  own=$(ps -o sid= -p $$ | tr -d ' ')
  if [[ -n ${slurm_dir:-} ]]; then
    for e in /proc/[0-9]*/environ; do
      p=${e#/proc/}; p=${p%/environ}
      [[ $(cat "/proc/$p/comm" 2>/dev/null) == slurmstepd ]] || continue
      if { tr '\0' '\n' < "$e"; } 2>/dev/null | grep -qxF "SLURM_CONF=$slurm_dir/slurm.conf"; then
        sid=$(ps -o sid= -p "$p" | tr -d ' ')
        if [[ -n $sid && $sid != "$own" ]]; then
          pkill -KILL -s "$sid" 2>/dev/null || true
        fi
        kill -KILL "$p" 2>/dev/null || true
      fi
    done
  fi
}
