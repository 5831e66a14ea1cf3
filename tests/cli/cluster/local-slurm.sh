# shellcheck shell=bash
# A one-node Slurm cluster in a folder of its own, for tests: sourced, then
#   slurm_start FOLDER   starts munged (with a key of its own), slurmctld and
#                        slurmd on free local ports, all as root, and exports
#                        SLURM_CONF; returns 1 with a message on standard
#                        error when the cluster cannot start. munged serves
#                        its socket only where every folder above it is open
#                        to all, so FOLDER's parents must be.
#   slurm_stop           stops what slurm_start started, by process id
# Nothing outside FOLDER is used: no cgroups, no system configuration.

slurm_pids=()

slurm_stop() {
  local pid
  for ((i = ${#slurm_pids[@]} - 1; i >= 0; i--)); do
    pid=${slurm_pids[i]}
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  slurm_pids=()
}

# Two free TCP ports on the loopback address.
slurm_free_ports() {
  python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])'
}

slurm_start() {
  local dir=$1 host ctld_port node_port
  if [ "$(id -u)" -ne 0 ]; then
    echo "Slurm's daemons run jobs as their users and need root here" >&2
    return 1
  fi
  for program in munged slurmctld slurmd sbatch sinfo python3; do
    command -v "$program" > /dev/null || { echo "$program is not installed" >&2; return 1; }
  done
  mkdir -p "$dir/munge" "$dir/socket" "$dir/state" "$dir/spool" "$dir/log"
  # munged wants its key private and its socket's folder open to all.
  chmod 700 "$dir/munge"
  chmod 755 "$dir" "$dir/socket"
  head -c 1024 /dev/urandom > "$dir/munge/munge.key"
  chmod 400 "$dir/munge/munge.key"
  munged --foreground --socket="$dir/socket/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed" > "$dir/log/munged.out" 2>&1 &
  slurm_pids+=($!)

  host=$(hostname -s)
  read -r ctld_port node_port < <(slurm_free_ports)
  cat > "$dir/slurm.conf" <<CONF
ClusterName=pellux-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
AuthType=auth/munge
AuthInfo=socket=$dir/socket/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SlurmdParameters=config_overrides
NodeName=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$dir/slurm.conf"
  for _ in $(seq 100); do [ -S "$dir/socket/munge.socket" ] && break; sleep 0.1; done
  if [ ! -S "$dir/socket/munge.socket" ]; then
    echo "munged did not start: $(tail -n 1 "$dir/log/munged.out")" >&2
    return 1
  fi
  slurmctld -D -c -f "$SLURM_CONF" > "$dir/log/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  slurmd -D -f "$SLURM_CONF" -N "$host" > "$dir/log/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  for _ in $(seq 300); do
    if [ "$(timeout 5 sinfo -h -o %t 2> /dev/null)" = idle ]; then return 0; fi
    sleep 0.1
  done
  echo "the node did not come up; the daemons' logs say:" >&2
  tail -n 5 "$dir"/log/*.log "$dir"/log/*.out >&2 || true
  return 1
}
