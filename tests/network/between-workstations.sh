# shellcheck shell=bash disable=SC2154 # run-tests: top, build, results, run_id; lab.sh: lab_mounts
# Tests between the two workstations: sharelock-check on ws1 with its
# copies B and C on ws2, on every mount at once, and as the lab's user on
# one; the checker's link cut in the middle of a run; sharelock-locks on ws2
# naming what ws1 holds; and, last, ws1's power loss while it holds a lock,
# after which ws1 boots again with its mounts. Sourced by run-tests, whose
# report, build, top, results and run_id it uses; between_tests runs it all.
# The figures measured are printed at the end, and kept with the checker's
# timing tables in $results/figures.

between_copy=$top/tests/network/tmux-copy
between_probe=$build/tests/network/lab-lock-probe
between_figures=$results/figures
# The checker's one failure between machines on SMB until the layer is
# fixed: a holder's own read and write of its record refused with 70.
between_holder_io='the holder, (reads|writes) record 3|writes record 3 while it holds it'

between_now() { date +%s.%N; }
between_since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
between_figure() { echo "$*" | tee -a "$between_figures" >>"$between_figures.short"; }
# Each line as it arrives, after the host's time.
between_stamp() { while IFS= read -r line; do echo "$(between_now) $line"; done; }

# sharelock-check on one workstation with B and C on the other over ssh,
# in a folder of its own; how long it took and its exit status, and
# whether its folder was left behind, on standard error.
peer_check() { # peer_check MOUNT HERE THERE: $results/peer-MOUNT.{out,err}
  local folder=/mnt/$1/peer-$1-$run_id
  # shellcheck disable=SC2016 # expanded on the workstation
  lab_run --within 600 "$2" -- bash -c 'mkdir -p "$1" && cd / && started=$(date +%s%N) &&
    "$2" "$1" --peer "$3"; rc=$?
    echo "wall-ms $(( ($(date +%s%N) - started) / 1000000 )) rc $rc" >&2
    for _ in $(seq 50); do rmdir "$1" 2>/dev/null && exit; sleep 0.1; done; ls -la "$1" >&2; echo left-behind >&2' - \
    "$folder" "$build/sharelock-check" "$(lab_peer_command "$3" "$build/sharelock-check" --serve "$folder")" \
    >"$results/peer-$1.out" 2>"$results/peer-$1.err"
}

# The two mounts that keep locks on the workstation run from ws2, which
# spreads the work over both machines.
peer_ends() { # peer_ends MOUNT: "HERE THERE"
  case "$1" in nfs3-nolock | smb-nobrl) echo "ws2 ws1" ;; *) echo "ws1 ws2" ;; esac
}

judge_peer_check() { # judge_peer_check MOUNT
  local mount=$1 out=$results/peer-$1.out detail=$results/peer-$1.why rc ms here there failures
  read -r here there < <(peer_ends "$mount")
  read -r ms rc < <(sed -n 's/^wall-ms \([0-9]*\) rc \([0-9]*\)$/\1 \2/p' "$results/peer-$mount.err")
  failures=$(grep '^ *FAIL  ' "$out")
  {
    peer_check_ended "$mount" "$there" "${rc:-}"
    case "$mount" in
      nfs3-nolock | smb-nobrl) peer_check_local_locks "${rc:--1}" "$out" "$failures" ;;
      smb) peer_check_smb "${rc:--1}" "$failures" ;;
      *) [ "${rc:--1}" -eq 0 ] || { echo "exit status ${rc:--1}:"; echo "$failures"; grep 'sharelock-check:' "$results/peer-$mount.err"; } ;;
    esac
  } >"$detail"
  if [ "$mount" = smb ]; then
    grep -E "$between_holder_io" <<<"$failures" >"$results/peer-$mount-holder.why"
    report_detail "sharelock-check $here --peer $there /mnt/$mount: the holder's own read and write" "$results/peer-$mount-holder.why"
  fi
  report_detail "sharelock-check $here --peer $there /mnt/$mount" "$detail"
  peer_check_figures "$mount" "$here" "$there" "$ms"
}

# Whether the run answered, named its peer and left its folder empty.
peer_check_ended() { # peer_check_ended MOUNT THERE RC
  local err=$results/peer-$1.err
  if [ -z "$3" ]; then
    echo "no answer from $(peer_ends "$1" | cut -d' ' -f1):"
    cat "$err"
  elif ! grep -q "^Peer $2 " "$results/peer-$1.out"; then
    echo "exit status $3, no peer on $2 in the report:"
    cat "$err"
  fi
  grep -q '^left-behind$' "$err" && echo "the folder was not left empty"
  return 0
}

peer_check_local_locks() { # peer_check_local_locks RC OUT FAILURES
  [ "$1" -eq 1 ] || echo "expected exit status 1 with a WARNING, got $1"
  grep -q '^ *WARNING: the mount of this folder keeps record locks on this machine' "$2" ||
    echo "no WARNING line"
  grep -q 'FAIL  locks reach copies on other workstations  *expected yes, got no' <<<"$3" ||
    echo "the measured check 'locks reach copies on other workstations' did not fail"
}

# Everything but the known fault, which is a test of its own, and the
# verdict between the machines, which a pass cannot settle here.
peer_check_smb() { # peer_check_smb RC FAILURES
  local others
  others=$(grep -vE "$between_holder_io|locks reach copies on other workstations" <<<"$2")
  grep -qE 'FAIL  locks reach copies on other workstations  *expected yes, got (cannot|no)' <<<"$2" ||
    echo "the measured check 'locks reach copies on other workstations' did not say cannot tell or no"
  [ -z "$others" ] || { echo "exit status $1:"; echo "$others"; }
  [ "$1" -le 1 ] || echo "exit status $1"
}

peer_check_figures() { # peer_check_figures MOUNT HERE THERE WALL-MS
  local out=$results/peer-$1.out median_here median_there longest
  median_here=$(awk '$1 == "here" && $2 == "lock" { print $3 }' "$out")
  median_there=$(awk -v there="$3" '$1 == there && $2 == "lock" { print $3 }' "$out")
  longest=$(sed -n '/^From a holder/,$p' "$out" | awk 'NR > 1 { print $(NF - 1) }' | sort -n | tail -n 1)
  between_figure "sharelock-check $2 --peer $3 /mnt/$1: $(awk -v ms="${4:-0}" 'BEGIN { printf "%.1f", ms / 1000 }') s, $(head -n 1 "$out"); lock median $median_here ms here, $median_there ms on $3; a dead holder's lock free after at most $longest ms"
  sed -n '/^Timings:/,$p' "$out" | sed 's/^/  /' >>"$between_figures"
}

# The lab's user runs the checker across as well, with its own ssh key,
# which does not let it in as root.
user_peer_check() { # $results/user-peer.{out,rc}
  local folder=/mnt/nfs42/user-peer-$run_id
  # shellcheck disable=SC2016 # expanded on the workstation
  lab_run --within 600 --as "$LAB_USER" ws1 -- bash -c 'ssh -o ControlMaster=no root@ws2 true 2>/dev/null && echo "in as root on ws2"
    mkdir -m 777 "$1" && cd / && "$2" "$1" --peer "$3"; rc=$?
    rm -rf "$1"; exit $rc' - \
    "$folder" "$build/sharelock-check" "$(lab_peer_command ws2 "$build/sharelock-check" --serve "$folder")" \
    >"$results/user-peer.out" 2>&1
  echo $? >"$results/user-peer.rc"
}

judge_user_peer_check() {
  local out=$results/user-peer.out detail=$results/user-peer.why rc
  rc=$(cat "$results/user-peer.rc")
  {
    grep -q '^in as root on ws2$' "$out" && echo "$LAB_USER's key let it in as root on ws2"
    if [ "$rc" -ne 0 ] || ! grep -q '^Peer ws2 ' "$out"; then
      echo "exit status $rc:"
      head -n 20 "$out"
    fi
  } >"$detail"
  report_detail "sharelock-check as $LAB_USER on ws1 --peer ws2 /mnt/nfs42 (its own ssh key)" "$detail"
}

# The link cut in the middle of a run on ws1, the ssh there or the serving
# end on ws2.
link_cut() { # link_cut MOUNT ssh|serving-end
  lab_run --within 180 ws1 -- "$top/tests/network/link-death" "$build" "/mnt/$1/cut-$2-$run_id" "$2" \
    >"$results/cut-$2.out" 2>&1
  echo $? >"$results/cut-$2.rc"
}

judge_link_cut() { # judge_link_cut MOUNT ssh|serving-end
  local name="a link cut mid-run: the $2 killed, /mnt/$1" detail=$results/cut-$2.why rc
  rc=$(cat "$results/cut-$2.rc")
  : >"$detail"
  [ "$rc" -eq 0 ] || { echo "exit status $rc"; cat "$results/cut-$2.out"; } >"$detail"
  report_detail "$name" "$detail"
  between_figure "$name: $(head -n 1 "$results/cut-$2.out")"
}

# ws1 holds record 2 through an open E/W and record 4 through an open R/S
# (real copies, in terminals there); sharelock-locks on ws2 must name them
# as another machine's, as far as the mount lets it see them.
who_holds() { # who_holds MOUNT: $results/who-MOUNT.{held,json,txt}
  local mount=$1 folder=/mnt/$1/who-$1-$run_id
  # shellcheck disable=SC2016 # expanded on the workstation
  lab_run --within 120 ws1 -- bash -c 'mkdir -p "$1" && : >"$1/who.dat" &&
    "$2" hold "who-a-$3" A "$4" "$1" who.dat ew 2 && "$2" hold "who-b-$3" B "$4" "$1" who.dat rs 4' - \
    "$folder" "$between_copy" "$mount" "$build/sharelock" >"$results/who-$mount.held" 2>&1
  # shellcheck disable=SC2016 # expanded on the workstation
  lab_run --within 60 ws2 -- bash -c 'cd / && "$1" --json "$2"; echo "rc=$?"' - \
    "$build/sharelock-locks" "$folder/who.dat" >"$results/who-$mount.json" 2>&1
  lab_run --within 60 ws2 -- env -C / "$build/sharelock-locks" "$folder/who.dat" >"$results/who-$mount.txt" 2>&1
  # shellcheck disable=SC2016 # expanded on the workstation
  lab_run --within 60 ws1 -- bash -c '"$2" stop "who-a-$3"; "$2" stop "who-b-$3"; rm -rf "$1"' - \
    "$folder" "$between_copy" "$mount"
}

judge_who_holds() { # judge_who_holds MOUNT
  local mount=$1 json=$results/who-$1.json detail=$results/who-$1.why what seen
  local expected=()
  mapfile -t expected < <(who_holds_expected "$mount")
  {
    [ "$(grep -c '^held$' "$results/who-$mount.held")" -eq 2 ] ||
      { echo "ws1's copies did not get their opens and locks:"; cat "$results/who-$mount.held"; }
    grep -q '^rc=0$' "$json" || echo "sharelock-locks did not exit 0"
    for what in "${expected[@]}"; do
      grep -qF -- "$what" "$json" || echo "no $what"
    done
  } >"$detail"
  [ -s "$detail" ] && { echo "sharelock-locks --json:"; cat "$json"; echo "the listing:"; cat "$results/who-$mount.txt"; } >>"$detail"
  case "$mount" in nfs42 | nfs40) seen="ws1's E/W open and records 2 and 4" ;; nfs3) seen="records 2 and 4, with the note" ;; smb) seen="records 2 and 4, NOT Installed, with the notes" ;; *) seen="nothing, and NOT Installed" ;; esac
  report_detail "sharelock-locks on ws2 /mnt/$mount: $seen" "$detail"
}

# What sharelock-locks --json must say of ws1's holds on MOUNT, one a line.
who_holds_expected() { # who_holds_expected MOUNT
  local machine='{"machine":"another","processes":[],"unnamed":false}' another records ew
  another="\"holder\":$machine"
  ew="{\"access\":\"E\",\"lock\":\"W\",\"marks\":[\"read\",\"write\",\"deny write\"],\"opens\":null,\"holders\":[$machine]}"
  records="\"lockedRecords\":[{\"first\":2,\"last\":2,\"start\":50,\"end\":99,\"lock\":\"exclusive\",$another},{\"first\":4,\"last\":4,\"start\":150,\"end\":199,\"lock\":\"exclusive\",$another}]"
  case "$1" in
    nfs42 | nfs40) printf '%s\n' '"shareInstalled":true' "\"modes\":[$ew]" "$records" "Another machine's opens cannot be told apart" ;;
    nfs3) printf '%s\n' '"shareInstalled":true' '"notes":["NFSv3: other machines'"'"' shared locks cannot be seen' '"modes":[]' "$records" ;;
    smb) printf '%s\n' '"shareInstalled":false' '"notes":["This mount'"'"'s client keeps locks on its machine while it holds a lease' 'SMB: other machines'"'"' sharing modes and shared locks are not shown' '"modes":[]' "$records" ;;
    *) printf '%s\n' '"shareInstalled":false' '"notes":["This mount keeps locks on this machine' '"modes":[]' '"lockedRecords":[]' ;;
  esac
}

# ws1 holds record 1 on each mount while ws2 asks for it every 250 ms; then
# ws1's machine is killed. On NFSv4 the lock must go with ws1's lease, and
# not before; on NFSv3 when ws1 boots again and tells the server; SMB is
# watched until then and what it did is reported.
power_mounts=(nfs42 nfs40 nfs3 smb)
power_folder() { echo "/mnt/$1/power-$1-$run_id"; } # power_folder MOUNT

power_loss() {
  local watchers=() killed renewed booted up='' ended mount
  power_hold
  power_watch watchers
  power_wait_first_answers
  # ws1 takes and drops a lock on another file of each mount, which renews
  # its NFSv4 lease; then the power goes.
  renewed=$(between_now)
  power_renew
  killed=$(between_now)
  (lab_power_off ws1)
  # NFSv4: the lease, which the server may take a while to act on.
  power_wait_granted $((SECONDS + 4 * LAB_LEASE + 15)) nfs42 nfs40
  booted=$(between_now)
  (lab_boot_again ws1) >"$results/power-boot.out" 2>&1 && up=$(between_now)
  [ -z "$up" ] || power_wait_granted $((SECONDS + 30)) nfs3
  ended=$(between_now)
  power_stop_watchers
  wait "${watchers[@]}"
  between_figure "power loss of ws1: the lease is $LAB_LEASE s; times from the kill, ws1 booted again at $(between_since "$killed" "$booted") s, up at ${up:+$(between_since "$killed" "$up")} s"
  for mount in "${power_mounts[@]}"; do
    power_judge "$mount" "$killed" "$renewed" "$booted" "$up" "$ended"
  done
  power_tidy
}

# A copy on ws1 locks record 1 of each mount's file: "held" in
# $results/power-MOUNT.held.
power_hold() {
  local mount pids=()
  for mount in "${power_mounts[@]}"; do
    # shellcheck disable=SC2016 # expanded on the workstation
    lab_run --within 90 ws1 -- bash -c 'mkdir -p "$1" && : >"$1/power.dat" && "$2" hold "$3" A "$4" "$1" power.dat es 1' - \
      "$(power_folder "$mount")" "$between_copy" "power-$mount" "$build/sharelock" >"$results/power-$mount.held" 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}"
}

# ws2 asks for each record every 250 ms, each answer after the host's
# time in $results/power-MOUNT.log; the watchers' pids added to PIDS-VAR.
power_watch() { # power_watch PIDS-VAR
  local -n _pids=$1
  local mount
  for mount in "${power_mounts[@]}"; do
    # shellcheck disable=SC2016 # expanded on the workstation
    (lab_run --within 400 ws2 -- bash -c 'echo "pid $$"; exec "$@"' - \
      "$between_probe" "$(power_folder "$mount")/power.dat" es 1 300 250 |
      between_stamp >"$results/power-$mount.log") &
    _pids+=($!)
  done
}

power_wait_first_answers() { # ws2's first answers, while ws1 is up
  local mount deadline=$((SECONDS + 30))
  for mount in "${power_mounts[@]}"; do
    while [ "$(awk 'END { print NR }' "$results/power-$mount.log" 2>/dev/null)" != 2 ] &&
      [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  done
}

power_renew() {
  local mount files=()
  for mount in "${power_mounts[@]}"; do files+=("$(power_folder "$mount")/renew.dat"); done
  # shellcheck disable=SC2016 # expanded on the workstation
  lab_run --within 30 ws1 -- bash -c 'probe=$1; shift; for file; do "$probe" "$file" es 1 0 >/dev/null & done; wait' - \
    "$between_probe" "${files[@]}"
}

power_wait_granted() { # power_wait_granted DEADLINE MOUNT...: until ws2 got each record
  local mount
  for mount in "${@:2}"; do
    until grep -q ' granted$' "$results/power-$mount.log" || [ $SECONDS -ge "$1" ]; do sleep 0.2; done
  done
}

power_stop_watchers() {
  local mount pid
  for mount in "${power_mounts[@]}"; do
    pid=$(sed -n 's/^[0-9.]* pid \([0-9]*\)$/\1/p' "$results/power-$mount.log")
    [ -z "$pid" ] || lab_run --within 10 ws2 -- kill "$pid" 2>/dev/null
  done
}

power_judge() { # power_judge MOUNT KILLED RENEWED BOOTED UP ENDED
  local mount=$1 log=$results/power-$1.log detail=$results/power-$1.why granted name
  granted=$(awk '$2 == "granted" { print $1; exit }' "$log")
  {
    power_judge_while_up "$mount" "$2"
    power_judge_granted "$mount" "$granted" "$2" "$3" "$4" "$5"
  } >"$detail"
  if [ -n "$granted" ]; then
    between_figure "  /mnt/$mount: granted $(between_since "$2" "$granted") s after the power loss"
  else
    between_figure "  /mnt/$mount: still refused with 70 $(between_since "$2" "$6") s after the power loss"
  fi
  [ -s "$detail" ] && cat "$log" >>"$detail"
  case "$mount" in
    nfs42 | nfs40) name="refused with 70 through the lease, then granted" ;;
    nfs3) name="refused with 70 until ws1 boots again, then granted" ;;
    smb) name="refused with 70, watched until ws1 is up again" ;;
  esac
  report_detail "power loss of ws1, /mnt/$mount: $name" "$detail"
}

# ws1 held the record, and ws2 got nothing but 70 while ws1 was up.
power_judge_while_up() { # power_judge_while_up MOUNT KILLED
  local log=$results/power-$1.log first others
  first=$(awk '$2 != "pid" { print $1; exit }' "$log")
  others=$(awk '$2 != "pid" && $0 !~ / (error 70|granted)$/' "$log")
  grep -qx held "$results/power-$1.held" ||
    { echo "ws1's copy did not lock record 1:"; cat "$results/power-$1.held"; }
  [ -z "$others" ] || echo "answers other than 70 and granted: $others"
  if [ -z "$first" ] || ! awk -v a="$first" -v b="$2" 'BEGIN { exit !(a < b) }' ||
    ! awk '$2 != "pid" { exit $0 !~ / error 70$/ }' "$log"; then
    echo "ws2 was not refused with 70 while ws1 was up"
  fi
}

# When ws2 got the record, against what the mount promises.
power_judge_granted() { # power_judge_granted MOUNT GRANTED KILLED RENEWED BOOTED UP
  case "$1" in
    nfs42 | nfs40)
      if [ -z "$2" ]; then
        echo "not granted within $((4 * LAB_LEASE + 15)) s of the power loss"
      elif awk -v g="$2" -v r="$4" -v l="$LAB_LEASE" 'BEGIN { exit !(g < r + l - 1) }'; then
        echo "granted $(between_since "$4" "$2") s after ws1 last renewed its lease of $LAB_LEASE s"
      fi
      ;;
    nfs3)
      if [ -z "$6" ]; then
        echo "ws1 did not boot again:"
        cat "$results/power-boot.out"
      elif [ -z "$2" ]; then
        echo "not granted within 30 s of ws1 being up again"
      elif awk -v g="$2" -v b="$5" 'BEGIN { exit !(g < b) }'; then
        echo "granted $(between_since "$3" "$2") s after the power loss, before ws1 booted again"
      fi
      ;;
  esac
}

# On SMB the dead workstation's open may keep the file at the server.
power_tidy() {
  local mount
  for mount in "${power_mounts[@]}"; do
    lab_run --within 30 ws2 -- rm -rf "$(power_folder "$mount")" >/dev/null 2>&1 ||
      between_figure "  /mnt/$mount: its file cannot be removed yet (ws1's open before the power loss)"
  done
}

between_tests() {
  local started=$SECONDS
  # One ssh connection each way that the checkers' peers share.
  lab_run --within 60 ws1 -- ssh ws2 true || echo "between-workstations: ws1 cannot reach ws2 over ssh" >&2
  lab_run --within 60 ws2 -- ssh ws1 true || echo "between-workstations: ws2 cannot reach ws1 over ssh" >&2
  : >"$between_figures"
  : >"$between_figures.short"
  between_side_by_side
  between_figure "checker, links and listings between the workstations: $((SECONDS - started)) s"
  started=$SECONDS
  power_loss
  between_figure "power loss: $((SECONDS - started)) s"
  sed 's/^/  /' "$between_figures.short"
}

# The checkers, the link cuts and the listings, all at once; then judged.
between_side_by_side() {
  local mount
  for mount in "${lab_mounts[@]}"; do
    # shellcheck disable=SC2046 # HERE THERE
    peer_check "$mount" $(peer_ends "$mount") &
  done
  link_cut nfs42 ssh &
  link_cut smb serving-end &
  user_peer_check &
  for mount in "${lab_mounts[@]}"; do who_holds "$mount" & done
  wait
  for mount in "${lab_mounts[@]}"; do judge_peer_check "$mount"; done
  judge_link_cut nfs42 ssh
  judge_link_cut smb serving-end
  judge_user_peer_check
  for mount in "${lab_mounts[@]}"; do judge_who_holds "$mount"; done
}
