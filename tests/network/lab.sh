# The network lab: a file server (srv) and workstations (ws1, ws2, ...) as
# small virtual machines in a private network namespace of their own.
# Sourced by scripts/lab and scripts/test-network.
#
# One lab instance per name: SHARELOCK_LAB names it (default "lab"), its
# folder is SHARELOCK_LAB_DIR (default /tmp/sharelock-NAME) and its network
# namespace sharelock-NAME, so several labs can run on one host at once.
# The machines' packages are cached in SHARELOCK_LAB_CACHE (default
# ~/.cache/sharelock-lab), shared by every instance.

lab_source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/network/vm-packages.sh
. "$lab_source/vm-packages.sh"

LAB_NAME=${SHARELOCK_LAB:-lab}
LAB_DIR=${SHARELOCK_LAB_DIR:-/tmp/sharelock-$LAB_NAME}
LAB_NS=sharelock-$LAB_NAME
LAB_CACHE=${SHARELOCK_LAB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sharelock-lab}
LAB_NET=10.99.0 # only inside the lab's own namespace
LAB_USER=labuser
LAB_UID=2000
LAB_LEASE=15 # NFSv4 lease, s: how long a dead workstation's locks live
LAB_GRACE=10 # NFS grace after the server starts, s
LAB_BOOT_TIMEOUT=${SHARELOCK_LAB_BOOT_TIMEOUT:-240}
# The workstations: 2 unless `scripts/lab up --workstations N` booted more;
# a lab that is up keeps its number in lab.env.
# shellcheck disable=SC2034 # used by scripts/lab
LAB_MAX_WORKSTATIONS=8
lab_set_workstations() { # lab_set_workstations N
  LAB_WORKSTATIONS=$1
  lab_machines=(srv)
  local n
  for ((n = 1; n <= LAB_WORKSTATIONS; n++)); do lab_machines+=("ws$n"); done
}
lab_set_workstations "$(sed -n 's/^LAB_WORKSTATIONS=\([0-9]*\)$/\1/p' "$LAB_DIR/lab.env" 2>/dev/null | grep . || echo 2)"
lab_is_machine() { printf '%s\n' "${lab_machines[@]}" | grep -qx -- "$1"; }
lab_mounts=(nfs42 nfs40 nfs3 smb nfs3-nolock smb-nobrl)
# SMB mounts for one folder shared with NFS clients: the two fixes of the
# server's default set-up (tests/network/cross-protocol).
lab_cross_mounts=(smb-nolease smb-nooplocks)

lab_say() { echo "lab: $*" >&2; }
lab_fail() {
  echo "lab: $*" >&2
  exit 1
}

lab_check_name() {
  [[ $LAB_NAME =~ ^[a-z0-9][a-z0-9-]{0,14}$ ]] ||
    lab_fail "SHARELOCK_LAB must be 1 to 15 of a-z, 0-9 and '-' (it names a network namespace): got '$LAB_NAME'"
  [[ $LAB_DIR != *[[:space:]]* && $lab_source != *[[:space:]]* ]] ||
    lab_fail "the lab folder and the source tree must have no blanks in their paths"
}

# Why this host cannot run a lab, or nothing when it can.
lab_unfit_reason() {
  if [ "$(id -u)" -ne 0 ]; then echo "needs root (a network namespace and taps)"; return; fi
  if ! command -v qemu-system-x86_64 >/dev/null 2>&1; then echo "qemu-system-x86_64 is not installed"; return; fi
  if [ ! -c /dev/net/tun ]; then echo "no /dev/net/tun"; return; fi
  if ! command -v ip >/dev/null 2>&1; then echo "no ip (iproute2)"; return; fi
}

lab_ns_exists() { ip netns list 2>/dev/null | awk '{print $1}' | grep -qx "$LAB_NS"; }

# Hardware virtualisation only where it truly runs a stock kernel: a /dev/kvm
# served by anything but kvm_intel or kvm_amd (kvm_pvm here) hangs it.
lab_accel() {
  if { [ -d /sys/module/kvm_intel ] || [ -d /sys/module/kvm_amd ]; } && [ -w /dev/kvm ]; then
    echo "-accel kvm -cpu host"
  else
    echo "-accel tcg,thread=multi -cpu qemu64"
  fi
}

lab_ip() { # srv .10, wsN .(10+N)
  case "$1" in srv) echo "$LAB_NET.10" ;; ws[1-9]) echo "$LAB_NET.$((10 + ${1#ws}))" ;; esac
}

lab_ssh() { # lab_ssh SSH-ARGS...: the lab's ssh as it is (a shell there, a command line for it)
  ip netns exec "$LAB_NS" ssh -F "$LAB_DIR/ssh/config" "$@"
}

# WORD... as one command line for a machine's login shell (bash on every
# lab machine), each word quoted once, so that no word's bytes change what
# runs there.
lab_quote() { # lab_quote WORD...
  local _words
  printf -v _words '%q ' "$@"
  echo "${_words% }"
}

# lab_run [--within SECONDS] [--as USER] MACHINE -- WORD...: the command
# WORD... run on MACHINE (as root unless USER), its output and exit status;
# with SECONDS, ended after them whatever hangs.
lab_run() {
  local bound=() user=root
  while :; do
    case "$1" in
      --within) bound=(timeout "$2") ;;
      --as) user=$2 ;;
      *) break ;;
    esac
    shift 2
  done
  [ "${2:-}" = -- ] || lab_fail "lab_run: MACHINE -- WORD... expected, got: $*"
  "${bound[@]}" ip netns exec "$LAB_NS" ssh -F "$LAB_DIR/ssh/config" -l "$user" "$1" -- "$(lab_quote "${@:3}")"
}

# The --peer command of sharelock-check that starts WORD... on WS over ssh
# (with ssh's -o OPTIONs): read by /bin/sh here, then by WS's login shell,
# so each word is quoted for both.
lab_peer_command() { # lab_peer_command [-o OPTION]... WS WORD...
  local _options=() _word _words=()
  while [ "$1" = -o ]; do
    _options+=(-o "$2")
    shift 2
  done
  for _word in "${@:2}"; do _words+=("$(lab_quote "$_word")"); done
  lab_quote ssh "${_options[@]}" "$1" "${_words[@]}"
}

lab_console_tail() { # lab_console_tail MACHINE
  local log=$LAB_DIR/vm/$1/console.log
  echo "---- last lines of $1's console ($log) ----" >&2
  tail -n 25 "$log" >&2 2>/dev/null || echo "(no console output)" >&2
  echo "----" >&2
}

lab_qemu_pid() { # the pid of MACHINE's qemu, when it runs
  local pid
  pid=$(cat "$LAB_DIR/vm/$1/qemu.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ -d "/proc/$pid" ] && grep -q '^qemu' "/proc/$pid/comm" 2>/dev/null && echo "$pid"
}

lab_make_keys() {
  mkdir -p "$LAB_DIR/ssh/authorized"
  lab_new_key id_ed25519 "sharelock lab $LAB_NAME"
  lab_new_key host_key "sharelock lab $LAB_NAME machines"
  # The lab's user has a key of its own between the machines, which lets
  # it in as itself only, never as root; the host's key lets it in as both.
  lab_new_key user_id_ed25519 "sharelock lab $LAB_NAME $LAB_USER"
  cp "$LAB_DIR/ssh/id_ed25519.pub" "$LAB_DIR/ssh/authorized/root"
  cat "$LAB_DIR/ssh/id_ed25519.pub" "$LAB_DIR/ssh/user_id_ed25519.pub" >"$LAB_DIR/ssh/authorized/$LAB_USER"
  lab_known_hosts >"$LAB_DIR/ssh/known_hosts"
  lab_ssh_config >"$LAB_DIR/ssh/config"
  lab_make_smb_password
}

lab_new_key() { # lab_new_key FILE COMMENT: a key pair in the lab's ssh folder
  ssh-keygen -q -t ed25519 -N '' -C "$2" -f "$LAB_DIR/ssh/$1"
}

lab_known_hosts() { # every machine, by name and address, with the machines' one host key
  local hosts machine
  hosts=$(for machine in "${lab_machines[@]}"; do printf '%s,%s,' "$machine" "$(lab_ip "$machine")"; done)
  echo "${hosts%,} $(cut -d' ' -f1,2 "$LAB_DIR/ssh/host_key.pub")"
}

lab_ssh_config() {
  local machine
  for machine in "${lab_machines[@]}"; do
    printf 'Host %s\n  HostName %s\n' "$machine" "$(lab_ip "$machine")"
  done
  cat <<CONF
Host *
  User root
  IdentityFile $LAB_DIR/ssh/id_ed25519
  IdentitiesOnly yes
  UserKnownHostsFile $LAB_DIR/ssh/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  ServerAliveInterval 5
  ServerAliveCountMax 12
  ControlMaster auto
  ControlPath $LAB_DIR/ssh/cm-%C
  ControlPersist 30m
  LogLevel ERROR
CONF
}

# The Samba user's password: made for this run, readable by root only.
lab_make_smb_password() {
  head -c 24 /dev/urandom | base64 | tr -d '/+=' >"$LAB_DIR/smb-password"
  printf 'username=%s\npassword=%s\n' "$LAB_USER" "$(cat "$LAB_DIR/smb-password")" >"$LAB_DIR/smb-credentials"
  chmod 600 "$LAB_DIR/smb-password" "$LAB_DIR/smb-credentials"
}

lab_make_network() {
  ip netns add "$LAB_NS" || lab_fail "cannot make the network namespace $LAB_NS"
  ip -n "$LAB_NS" link set lo up
  ip -n "$LAB_NS" link add br0 type bridge
  ip -n "$LAB_NS" addr add "$LAB_NET.1/24" dev br0
  ip -n "$LAB_NS" link set br0 up
  local machine
  for machine in "${lab_machines[@]}"; do
    ip -n "$LAB_NS" tuntap add dev "tap-$machine" mode tap
    ip -n "$LAB_NS" link set "tap-$machine" master br0 up
  done
}

lab_start_machine() { # lab_start_machine MACHINE: boots it, returns at once
  local machine=$1 dir=$LAB_DIR/vm/$1 extra=() cpus=1 index
  mkdir -p "$dir"
  rm -f "$dir/ready" "$dir/console.sock"
  [ "$(nproc)" -ge 6 ] && cpus=2
  index=$(lab_ip "$machine")
  index=${index##*.}
  [ "$machine" = srv ] && extra=(-drive "file=$LAB_DIR/srv.img,format=raw,if=virtio,cache=writeback")
  # shellcheck disable=SC2046
  timeout 30 ip netns exec "$LAB_NS" qemu-system-x86_64 \
    -name "sharelock-$LAB_NAME-$machine" -nodefaults -no-user-config -display none -vga none \
    $(lab_accel) -m 1024 -smp "$cpus" -no-reboot \
    -kernel "$LAB_KERNEL" -initrd "$LAB_INITRD" \
    -append "console=ttyS0 quiet panic=-1 lab.name=$machine lab.init=$lab_source/vm-init nfs.nfs4_unique_id=sharelock-$LAB_NAME-$machine" \
    -chardev "socket,id=console,path=$dir/console.sock,server=on,wait=off,logfile=$dir/console.log" \
    -serial chardev:console \
    -fsdev local,id=host,path=/,readonly=on,security_model=passthrough,multidevs=remap \
    -device virtio-9p-pci,fsdev=host,mount_tag=host \
    -fsdev "local,id=pkgs,path=$LAB_ROOT,readonly=on,security_model=passthrough,multidevs=remap" \
    -device virtio-9p-pci,fsdev=pkgs,mount_tag=pkgs \
    -fsdev "local,id=lab,path=$LAB_DIR,security_model=passthrough" \
    -device virtio-9p-pci,fsdev=lab,mount_tag=lab \
    -netdev "tap,id=net,ifname=tap-$machine,script=no,downscript=no" \
    -device "virtio-net-pci,netdev=net,mac=52:54:00:99:00:$index" \
    -device virtio-rng-pci \
    "${extra[@]}" \
    -pidfile "$dir/qemu.pid" -daemonize >"$dir/qemu.log" 2>&1 ||
    { cat "$dir/qemu.log" >&2; lab_fail "qemu did not start $machine"; }
}

lab_wait_ready() { # lab_wait_ready MACHINE...: bounded by LAB_BOOT_TIMEOUT
  local deadline=$((SECONDS + LAB_BOOT_TIMEOUT)) machine pending=("$@") left
  while [ ${#pending[@]} -gt 0 ]; do
    left=()
    for machine in "${pending[@]}"; do
      lab_booted "$machine" || left+=("$machine")
    done
    pending=("${left[@]}")
    [ ${#pending[@]} -eq 0 ] && break
    if [ "$SECONDS" -ge "$deadline" ]; then
      for machine in "${pending[@]}"; do lab_console_tail "$machine"; done
      lab_fail "${pending[*]} not ready within $LAB_BOOT_TIMEOUT s (SHARELOCK_LAB_BOOT_TIMEOUT)"
    fi
    sleep 0.2
  done
}

lab_booted() { # lab_booted MACHINE: true once it is up; ends the run when its boot failed
  local state
  state=$(cat "$LAB_DIR/vm/$1/ready" 2>/dev/null || true)
  case "$state" in
    up*) return 0 ;;
    failed*) lab_console_tail "$1"; lab_fail "$1: ${state#failed: }" ;;
  esac
  lab_qemu_pid "$1" >/dev/null || { lab_console_tail "$1"; lab_fail "$1's qemu ended while it booted"; }
  return 1
}

# Makes every machine look up the host's files again: its view of the
# host's root keeps what it has seen (names and pages), so a program rebuilt
# while the lab runs, or a file changed under the host's /tmp, would
# otherwise stay the old one there. The overlay holds the 9p share's names
# while its own are cached, so the second drop frees what the first let go.
lab_refresh() {
  local machine
  for machine in "${lab_machines[@]}"; do
    lab_run "$machine" -- sh -c 'sync; echo 3 >/proc/sys/vm/drop_caches; echo 3 >/proc/sys/vm/drop_caches' ||
      lab_fail "cannot reach $machine over ssh"
  done
}

# Steps a machine's clock to the host's (emulated machines drift).
lab_step_clock() { # lab_step_clock MACHINE
  lab_run "$1" -- date -s "@$(date +%s.%N)" >/dev/null || lab_fail "cannot reach $1 over ssh"
}

lab_step_clocks() {
  local machine
  for machine in "${lab_machines[@]}"; do
    lab_step_clock "$machine"
  done
}

lab_up() {
  lab_check_name
  lab_check_can_up
  local started=$SECONDS booted
  prepare_vm_packages
  lab_new_folder
  lab_write_env
  truncate -s 1G "$LAB_DIR/srv.img"
  mkfs.ext4 -q -F -L share "$LAB_DIR/srv.img" || lab_fail "mkfs.ext4 failed"
  lab_make_network
  booted=$SECONDS
  lab_boot_all
  lab_wait_grace "$(lab_grace_end)"
  lab_step_clocks
  echo "ready=$((SECONDS - booted)) total=$((SECONDS - started))" >"$LAB_DIR/timings"
  lab_say "up in $((SECONDS - booted)) s from boot ($((SECONDS - started)) s in all)"
}

lab_check_can_up() {
  local reason
  reason=$(lab_unfit_reason)
  [ -z "$reason" ] || lab_fail "this host cannot run the lab: $reason"
  if lab_ns_exists; then
    lab_fail "lab '$LAB_NAME' is already up (namespace $LAB_NS); 'scripts/lab down' first, or set SHARELOCK_LAB to another name"
  fi
}

# A lab starts from a clean folder, with its keys; never wipe one that is
# not a lab's.
lab_new_folder() {
  if [ -e "$LAB_DIR" ] && [ ! -f "$LAB_DIR/lab.env" ] && [ -n "$(ls -A "$LAB_DIR" 2>/dev/null)" ]; then
    lab_fail "$LAB_DIR is not empty and holds no lab: choose another SHARELOCK_LAB_DIR"
  fi
  rm -rf "${LAB_DIR:?}"
  mkdir -p "$LAB_DIR"
  chmod 700 "$LAB_DIR"
  (
    umask 077
    lab_make_keys
  )
}

lab_write_env() {
  cat >"$LAB_DIR/lab.env" <<ENV
LAB_NAME=$LAB_NAME
LAB_NET=$LAB_NET
LAB_USER=$LAB_USER
LAB_UID=$LAB_UID
LAB_LEASE=$LAB_LEASE
LAB_GRACE=$LAB_GRACE
LAB_SOURCE=$lab_source
LAB_ROOT=$LAB_ROOT
LAB_KERNEL=$LAB_KERNEL
LAB_INITRD=$LAB_INITRD
LAB_WORKSTATIONS=$LAB_WORKSTATIONS
ENV
}

lab_boot_all() { # every machine at once, until all are ready
  local machine
  for machine in "${lab_machines[@]}"; do
    lab_start_machine "$machine"
  done
  lab_say "booting ${lab_machines[*]} ($(lab_accel | awk '{print $2}'))"
  lab_wait_ready "${lab_machines[@]}"
}

# Locks are refused until the server's grace ends: waits it out.
lab_wait_grace() { # lab_wait_grace END (epoch s; none: no wait)
  local now
  now=$(date +%s)
  [ -n "$1" ] && [ "$1" -gt "$now" ] && sleep $(($1 - now))
  return 0
}

# A workstation's power loss: its qemu killed, with nothing said to anyone;
# the ssh connection to it goes too.
lab_power_off() { # lab_power_off MACHINE
  local pid
  pid=$(lab_qemu_pid "$1") || lab_fail "$1 is not running"
  kill -KILL "$pid"
  local waited=0
  while [ -d "/proc/$pid" ] && [ $waited -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  timeout 5 ip netns exec "$LAB_NS" ssh -F "$LAB_DIR/ssh/config" -O exit "$1" >/dev/null 2>&1
  return 0
}

# Boots a machine of a lab that is up again, as lab_up did (bounded), with
# its clock stepped to the host's.
lab_boot_again() { # lab_boot_again MACHINE
  ! lab_qemu_pid "$1" >/dev/null || lab_fail "$1 is running"
  LAB_ROOT=$(sed -n 's/^LAB_ROOT=//p' "$LAB_DIR/lab.env")
  LAB_KERNEL=$(sed -n 's/^LAB_KERNEL=//p' "$LAB_DIR/lab.env")
  LAB_INITRD=$(sed -n 's/^LAB_INITRD=//p' "$LAB_DIR/lab.env")
  lab_start_machine "$1"
  lab_wait_ready "$1"
  lab_step_clock "$1"
}

lab_grace_end() { # when the server's NFS grace ends after its boot (epoch s)
  sed -n 's/.*nfs-grace-ends=\([0-9]*\).*/\1/p' "$LAB_DIR/vm/srv/ready"
}

lab_down() {
  lab_check_name
  local pids
  mapfile -t pids < <(lab_processes)
  [ ${#pids[@]} -eq 0 ] || lab_end_processes "${pids[@]}"
  if lab_ns_exists; then
    ip netns del "$LAB_NS" || lab_fail "cannot remove the network namespace $LAB_NS"
  fi
  # ip's own mount of /run/netns goes with the last namespace (it refuses
  # while another lab's namespace is mounted there).
  if [ -d /run/netns ] && [ -z "$(ls -A /run/netns)" ]; then umount /run/netns 2>/dev/null || true; fi
  rm -f "$LAB_DIR"/ssh/cm-* "$LAB_DIR"/vm/*/console.sock 2>/dev/null
  return 0
}

# The lab's processes, one a line: each machine's qemu, and whatever else
# runs in its namespace (ssh masters, a qemu whose pid file is gone).
lab_processes() {
  local machine
  for machine in "${lab_machines[@]}"; do lab_qemu_pid "$machine" || true; done
  if lab_ns_exists; then ip netns pids "$LAB_NS" 2>/dev/null; fi
  return 0
}

lab_end_processes() { # lab_end_processes PID...: asked to end, killed after 5 s
  local pid waited=0 alive
  kill "$@" 2>/dev/null || true
  while [ $waited -lt 50 ]; do
    alive=()
    for pid in "$@"; do [ -d "/proc/$pid" ] && alive+=("$pid"); done
    [ ${#alive[@]} -eq 0 ] && break
    sleep 0.1
    waited=$((waited + 1))
  done
  for pid in "$@"; do
    if [ -d "/proc/$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
}

lab_describe() { # what is mounted where, and how to reach each machine
  local machine state cuts
  cuts=$(lab_cut_list)
  echo "Lab '$LAB_NAME': folder $LAB_DIR, namespace $LAB_NS"
  for machine in "${lab_machines[@]}"; do
    if pid=$(lab_qemu_pid "$machine"); then
      state=$(cat "$LAB_DIR/vm/$machine/ready" 2>/dev/null || echo "booting")
      state=${state%% *}
      grep -qx "$machine" <<<"$cuts" && state+=", cut from srv"
      echo "  $machine ($(lab_ip "$machine")): qemu pid $pid, $state"
    else
      echo "  $machine ($(lab_ip "$machine")): not running"
    fi
  done
  cat <<TEXT
The server exports /srv/share over NFSv3 (with its lock manager), NFSv4.0,
NFSv4.2 and SMB 3.1.1 (user $LAB_USER; share 'share' as Samba sets it up,
oplocks on, and 'share-nooplocks' with oplocks = no). On each workstation
(${lab_machines[*]:1}), the same folder is mounted eight ways:
  /mnt/nfs42        NFSv4.2
  /mnt/nfs40        NFSv4.0
  /mnt/nfs3         NFSv3, locks through the lock manager
  /mnt/smb          SMB 3.1.1, byte-range locks on
  /mnt/nfs3-nolock  NFSv3 nolock     (locks kept on the workstation)
  /mnt/smb-nobrl    SMB 3.1.1 nobrl  (locks kept on the workstation)
  /mnt/smb-nolease  SMB 3.1.1 nolease (the client caches nothing)
  /mnt/smb-nooplocks SMB 3.1.1, share-nooplocks (the server lets no client cache)
The host's / is every machine's root (read-only, with a scratch layer), so
the programs built on the host run there at the same path, e.g.
  $(dirname "$(dirname "$lab_source")")/build/sharelock
A shell on a workstation (as root, or add -u to be $LAB_USER):
  scripts/lab shell ws1
  scripts/lab shell ws2
TEXT
}

# Partitions: a bridge-family table in the lab's namespace drops what a cut
# workstation and the server send each other. The host's ssh (through br0)
# and the other workstations still reach it.
lab_cut_table() {
  ip netns exec "$LAB_NS" nft list table bridge sharelock_cuts >/dev/null 2>&1 && return
  ip netns exec "$LAB_NS" nft -f - <<'NFT' || lab_fail "nft cannot make the lab's cut table"
table bridge sharelock_cuts {
  set cut { type ifname; }
  chain forward {
    type filter hook forward priority 0; policy accept;
    iifname @cut oifname "tap-srv" drop
    iifname "tap-srv" oifname @cut drop
  }
}
NFT
}

lab_cut_list() { # the workstations cut from the server, one a line
  # No set yet (nothing was ever cut) is no cut.
  { ip netns exec "$LAB_NS" nft list set bridge sharelock_cuts cut 2>/dev/null || true; } |
    { grep -o '"tap-[a-z0-9]*"' || true; } | tr -d '"' | sed 's/^tap-//'
}

lab_cut() { # lab_cut WS: WS and the server no longer reach each other
  command -v nft >/dev/null || lab_fail "nft is not installed (scripts/install-deps lab)"
  lab_cut_table
  lab_cut_list | grep -qx "$1" && return
  ip netns exec "$LAB_NS" nft add element bridge sharelock_cuts cut "{ \"tap-$1\" }" ||
    lab_fail "nft cannot cut $1"
}

lab_heal() { # lab_heal WS: WS reaches the server again
  lab_cut_list | grep -qx "$1" || return 0
  ip netns exec "$LAB_NS" nft delete element bridge sharelock_cuts cut "{ \"tap-$1\" }" ||
    lab_fail "nft cannot heal $1"
}

# The server's NFS service restarted as an admin would: its threads stopped
# and started again, so that its locks go and its grace runs. Prints when
# the grace ends (seconds since the epoch).
lab_restart_nfs() {
  local started
  started=$(lab_run srv -- sh -c 'rpc.nfsd 0 && rpc.nfsd 8 && date +%s') || lab_fail "rpc.nfsd on srv failed"
  echo $((started + LAB_GRACE + 1))
}

# Samba restarted: every smbd ended (the workstations' connections with
# them), then started again and answering on its port.
lab_restart_smb() {
  # shellcheck disable=SC2016 # expanded on srv
  lab_run srv -- bash -c 'pids=$(pidof smbd) && kill $pids
    for _ in $(seq 100); do pidof smbd >/dev/null || break; sleep 0.1; done
    pids=$(pidof smbd) && kill -KILL $pids
    smbd -D || exit 1
    for _ in $(seq 100); do timeout 1 bash -c "</dev/tcp/srv/445" 2>/dev/null && exit 0; sleep 0.1; done
    exit 1' || lab_fail "smbd on srv did not start again"
}
