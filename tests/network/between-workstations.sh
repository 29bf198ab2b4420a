# shellcheck shell=bash disable=SC2154 # run-tests: top, build, results, run_id; lab.sh: lab_mounts
# Tests between the two workstations: sharelock-check on ws1 with its
# copies B and C on ws2, on every mount at once, and as the lab's user on
# one; the checker's link cut in the middle of a run; sharelock-locks on ws2
# naming what ws1 holds; and,
# last, ws1's power loss while it holds a lock, after which ws1 boots again
# with its mounts. Sourced by run-tests, whose report, build, top, results
# and run_id it uses. The figures measured are printed at the end, and kept
# with the checker's timing tables in $results/figures.

between_copy=$top/tests/network/tmux-copy
between_probe=$build/tests/network/lab-lock-probe
between_figures=$results/figures
# The checker's one failure between machines on SMB until the layer is
# fixed: a holder's own read and write of its record refused with 70.
between_holder_io='the holder, (reads|writes) record 3|writes record 3 while it holds it'

between_ssh() { # between_ssh SECONDS MACHINE COMMAND: bounded, whatever hangs
  timeout "$1" ip netns exec "$LAB_NS" ssh -F "$LAB_DIR/ssh/config" "${@:2}"
}
between_now() { date +%s.%N; }
between_since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
between_figure() { echo "$*" | tee -a "$between_figures" >>"$between_figures.short"; }
# Each line as it arrives, after the host's time.
between_stamp() { while IFS= read -r line; do echo "$(between_now) $line"; done; }

between_judged() { # between_judged NAME DETAIL-FILE: passes when DETAIL-FILE is empty
  if [ -s "$2" ]; then report "$1" 1 "$2"; else report "$1" 0 "$2"; fi
}

# sharelock-check on one workstation with B and C on the other over ssh,
# in a folder of its own.
peer_check() { # peer_check MOUNT HERE THERE: $results/peer-MOUNT.{out,err}
  local folder=/mnt/$1/peer-$1-$run_id
  between_ssh 600 "$2" "mkdir -p $folder && cd / && started=\$(date +%s%N) &&
    $build/sharelock-check $folder --peer 'ssh $3 $build/sharelock-check --serve $folder'; rc=\$?
    echo \"wall-ms \$(( (\$(date +%s%N) - started) / 1000000 )) rc \$rc\" >&2
    for _ in \$(seq 50); do rmdir $folder 2>/dev/null && exit; sleep 0.1; done; ls -la $folder >&2; echo left-behind >&2" \
    >"$results/peer-$1.out" 2>"$results/peer-$1.err"
}

# The two mounts that keep locks on the workstation run from ws2, which
# spreads the work over both machines.
peer_ends() { # peer_ends MOUNT: "HERE THERE"
  case "$1" in nfs3-nolock | smb-nobrl) echo "ws2 ws1" ;; *) echo "ws1 ws2" ;; esac
}

judge_peer_check() { # judge_peer_check MOUNT
  local mount=$1 out=$results/peer-$1.out detail=$results/peer-$1.why rc ms here there
  read -r here there < <(peer_ends "$mount")
  read -r ms rc < <(sed -n 's/^wall-ms \([0-9]*\) rc \([0-9]*\)$/\1 \2/p' "$results/peer-$mount.err")
  : >"$detail"
  if [ -z "$rc" ]; then
    { echo "no answer from $here:"; cat "$results/peer-$mount.err"; } >>"$detail"
    rc=-1
  elif ! grep -q "^Peer $there " "$out"; then
    { echo "exit status $rc, no peer on $there in the report:"; cat "$results/peer-$mount.err"; } >>"$detail"
  fi
  grep -q '^left-behind$' "$results/peer-$mount.err" && echo "the folder was not left empty" >>"$detail"
  local failures
  failures=$(grep '^ *FAIL  ' "$out")
  case "$mount" in
    nfs3-nolock | smb-nobrl)
      [ "$rc" -eq 1 ] || echo "expected exit status 1 with a WARNING, got $rc" >>"$detail"
      grep -q '^ *WARNING: the mount of this folder keeps record locks on this machine' "$out" ||
        echo "no WARNING line" >>"$detail"
      grep -q 'FAIL  locks reach copies on other workstations  *expected yes, got no' <<<"$failures" ||
        echo "the measured check 'locks reach copies on other workstations' did not fail" >>"$detail"
      ;;
    smb)
      # Everything but the known fault, which is a test of its own.
      local others
      others=$(grep -vE "$between_holder_io" <<<"$failures")
      [ -z "$others" ] || { echo "exit status $rc:"; echo "$others"; } >>"$detail"
      [ "$rc" -le 1 ] || echo "exit status $rc" >>"$detail"
      local holder=$results/peer-$mount-holder.why
      grep -E "$between_holder_io" <<<"$failures" >"$holder"
      between_judged "sharelock-check $here --peer $there /mnt/$mount: the holder's own read and write" "$holder"
      ;;
    *)
      [ "$rc" -eq 0 ] || { echo "exit status $rc:"; echo "$failures"; grep 'sharelock-check:' "$results/peer-$mount.err"; } >>"$detail"
      ;;
  esac
  between_judged "sharelock-check $here --peer $there /mnt/$mount" "$detail"
  local median_here median_there longest
  median_here=$(awk '$1 == "here" && $2 == "lock" { print $3 }' "$out")
  median_there=$(awk -v there="$there" '$1 == there && $2 == "lock" { print $3 }' "$out")
  longest=$(sed -n '/^From a holder/,$p' "$out" | awk 'NR > 1 { print $(NF - 1) }' | sort -n | tail -n 1)
  between_figure "sharelock-check $here --peer $there /mnt/$mount: $(awk -v ms="${ms:-0}" 'BEGIN { printf "%.1f", ms / 1000 }') s, $(head -n 1 "$out"); lock median $median_here ms here, $median_there ms on $there; a dead holder's lock free after at most $longest ms"
  sed -n '/^Timings:/,$p' "$out" | sed 's/^/  /' >>"$between_figures"
}

# The lab's user runs the checker across as well, with its own ssh key,
# which does not let it in as root.
user_peer_check() { # $results/user-peer.{out,rc}
  local folder=/mnt/nfs42/user-peer-$run_id
  between_ssh 600 -l "$LAB_USER" ws1 "ssh -o ControlMaster=no root@ws2 true 2>/dev/null && echo 'in as root on ws2'
    mkdir -m 777 $folder && cd / &&
    $build/sharelock-check $folder --peer 'ssh ws2 $build/sharelock-check --serve $folder'; rc=\$?
    rm -rf $folder; exit \$rc" >"$results/user-peer.out" 2>&1
  echo $? >"$results/user-peer.rc"
}

judge_user_peer_check() {
  local out=$results/user-peer.out detail=$results/user-peer.why
  : >"$detail"
  grep -q '^in as root on ws2$' "$out" && echo "$LAB_USER's key let it in as root on ws2" >>"$detail"
  if [ "$(cat "$results/user-peer.rc")" -ne 0 ] || ! grep -q '^Peer ws2 ' "$out"; then
    { echo "exit status $(cat "$results/user-peer.rc"):"; head -n 20 "$out"; } >>"$detail"
  fi
  between_judged "sharelock-check as $LAB_USER on ws1 --peer ws2 /mnt/nfs42 (its own ssh key)" "$detail"
}

# The link cut in the middle of a run on ws1, the ssh there or the serving
# end on ws2.
link_cut() { # link_cut MOUNT ssh|serving-end
  between_ssh 180 ws1 "$top/tests/network/link-death $build /mnt/$1/cut-$2-$run_id $2" \
    >"$results/cut-$2.out" 2>&1
  echo $? >"$results/cut-$2.rc"
}

judge_link_cut() { # judge_link_cut MOUNT ssh|serving-end
  local name="a link cut mid-run: the $2 killed, /mnt/$1" detail=$results/cut-$2.why
  : >"$detail"
  local rc
  rc=$(cat "$results/cut-$2.rc")
  [ "$rc" -eq 0 ] || { echo "exit status $rc"; cat "$results/cut-$2.out"; } >"$detail"
  between_judged "$name" "$detail"
  between_figure "$name: $(head -n 1 "$results/cut-$2.out")"
}

# ws1 holds record 2 through an open E/W and record 4 through an open R/S
# (real copies, in terminals there); sharelock-locks on ws2 must name them
# as another machine's, as far as the mount lets it see them.
who_holds() { # who_holds MOUNT: $results/who-MOUNT.{held,json,txt}
  local mount=$1 folder=/mnt/$1/who-$1-$run_id
  between_ssh 120 ws1 "mkdir -p $folder && : >$folder/who.dat &&
    $between_copy hold who-a-$mount A $build/sharelock $folder who.dat ew 2 &&
    $between_copy hold who-b-$mount B $build/sharelock $folder who.dat rs 4" \
    >"$results/who-$mount.held" 2>&1
  between_ssh 60 ws2 "cd / && $build/sharelock-locks --json $folder/who.dat; echo rc=\$?" \
    >"$results/who-$mount.json" 2>&1
  between_ssh 60 ws2 "cd / && $build/sharelock-locks $folder/who.dat" >"$results/who-$mount.txt" 2>&1
  between_ssh 60 ws1 "$between_copy stop who-a-$mount; $between_copy stop who-b-$mount; rm -rf $folder"
}

judge_who_holds() { # judge_who_holds MOUNT
  local mount=$1 json=$results/who-$1.json detail=$results/who-$1.why
  local another='"holder":{"machine":"another","processes":[]}'
  local record2="{\"first\":2,\"last\":2,\"start\":50,\"end\":99,\"lock\":\"exclusive\",$another}"
  local record4="{\"first\":4,\"last\":4,\"start\":150,\"end\":199,\"lock\":\"exclusive\",$another}"
  local ew='{"access":"E","lock":"W","marks":["read","write","deny write"],"opens":null,"holders":[{"machine":"another","processes":[]}]}'
  local expected=() what
  : >"$detail"
  [ "$(grep -c '^held$' "$results/who-$mount.held")" -eq 2 ] ||
    { echo "ws1's copies did not get their opens and locks:"; cat "$results/who-$mount.held"; } >>"$detail"
  grep -q '^rc=0$' "$json" || echo "sharelock-locks did not exit 0" >>"$detail"
  case "$mount" in
    nfs42 | nfs40) expected=('"shareInstalled":true' "\"modes\":[$ew]" "\"lockedRecords\":[$record2,$record4]" "Another machine's opens cannot be told apart") ;;
    nfs3) expected=('"shareInstalled":true' '"notes":["NFSv3: other machines'"'"' shared locks cannot be seen' '"modes":[]' "\"lockedRecords\":[$record2,$record4]") ;;
    smb) expected=('"shareInstalled":true' '"notes":["SMB: other machines'"'"' sharing modes and shared locks are not shown' '"modes":[]' "\"lockedRecords\":[$record2,$record4]") ;;
    *) expected=('"shareInstalled":false' '"notes":["This mount keeps locks on this machine' '"modes":[]' '"lockedRecords":[]') ;;
  esac
  for what in "${expected[@]}"; do
    grep -qF -- "$what" "$json" || echo "no $what" >>"$detail"
  done
  [ -s "$detail" ] && { echo "sharelock-locks --json:"; cat "$json"; echo "the listing:"; cat "$results/who-$mount.txt"; } >>"$detail"
  local seen
  case "$mount" in nfs42 | nfs40) seen="ws1's E/W open and records 2 and 4" ;; nfs3 | smb) seen="records 2 and 4, with the note" ;; *) seen="nothing, and NOT Installed" ;; esac
  between_judged "sharelock-locks on ws2 /mnt/$mount: $seen" "$detail"
}

# ws1 holds record 1 on each mount while ws2 asks for it every 250 ms; then
# ws1's machine is killed. On NFSv4 the lock must go with ws1's lease, and
# not before; on NFSv3 when ws1 boots again and tells the server; SMB is
# watched until then and what it did is reported.
power_loss() {
  local mounts=(nfs42 nfs40 nfs3 smb) mount folder pids=() detail
  local holds=''
  for mount in "${mounts[@]}"; do
    folder=/mnt/$mount/power-$mount-$run_id
    holds+="(mkdir -p $folder && : >$folder/power.dat &&
      $between_copy hold power-$mount A $build/sharelock $folder power.dat es 1 >$folder.held 2>&1) & "
  done
  between_ssh 90 ws1 "$holds wait"
  for mount in "${mounts[@]}"; do
    between_ssh 30 ws1 "cat /mnt/$mount/power-$mount-$run_id.held; rm -f /mnt/$mount/power-$mount-$run_id.held" \
      >"$results/power-$mount.held" 2>&1
  done
  for mount in "${mounts[@]}"; do
    (between_ssh 400 ws2 "echo pid \$\$; exec $between_probe /mnt/$mount/power-$mount-$run_id/power.dat es 1 300 250" |
      between_stamp >"$results/power-$mount.log") &
    pids+=($!)
  done
  # ws2's first answers, while ws1 is up.
  local deadline=$((SECONDS + 30))
  for mount in "${mounts[@]}"; do
    while [ "$(awk 'END { print NR }' "$results/power-$mount.log" 2>/dev/null)" != 2 ] &&
      [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  done
  # ws1 takes and drops a lock on another file of each mount, which renews
  # its NFSv4 lease; then the power goes.
  local renewals='' renewed killed booted up
  renewed=$(between_now)
  for mount in "${mounts[@]}"; do
    renewals+="$between_probe /mnt/$mount/power-$mount-$run_id/renew.dat es 1 0 >/dev/null & "
  done
  between_ssh 30 ws1 "$renewals wait"
  killed=$(between_now)
  (lab_power_off ws1)
  # NFSv4: the lease, which the server may take a while to act on.
  deadline=$((SECONDS + 4 * LAB_LEASE + 15))
  for mount in nfs42 nfs40; do
    until grep -q ' granted$' "$results/power-$mount.log" || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
  done
  booted=$(between_now)
  if (lab_boot_again ws1) >"$results/power-boot.out" 2>&1; then
    up=$(between_now)
  else
    up=
  fi
  deadline=$((SECONDS + 30))
  until grep -q ' granted$' "$results/power-nfs3.log" || [ $SECONDS -ge $deadline ] || [ -z "$up" ]; do sleep 0.2; done
  local ended
  ended=$(between_now)
  for mount in "${mounts[@]}"; do
    local pid
    pid=$(sed -n 's/^[0-9.]* pid \([0-9]*\)$/\1/p' "$results/power-$mount.log")
    [ -n "$pid" ] && between_ssh 10 ws2 "kill $pid 2>/dev/null"
  done
  wait "${pids[@]}"

  between_figure "power loss of ws1: the lease is $LAB_LEASE s; times from the kill, ws1 booted again at $(between_since "$killed" "$booted") s, up at ${up:+$(between_since "$killed" "$up")} s"
  for mount in "${mounts[@]}"; do
    local log=$results/power-$mount.log granted first others name
    detail=$results/power-$mount.why
    : >"$detail"
    granted=$(awk '$2 == "granted" { print $1; exit }' "$log")
    first=$(awk '$2 != "pid" { print $1; exit }' "$log")
    others=$(awk '$2 != "pid" && $0 !~ / (error 70|granted)$/' "$log")
    grep -qx held "$results/power-$mount.held" ||
      { echo "ws1's copy did not lock record 1:"; cat "$results/power-$mount.held"; } >>"$detail"
    [ -n "$others" ] && echo "answers other than 70 and granted: $others" >>"$detail"
    if [ -z "$first" ] || ! awk -v a="$first" -v b="$killed" 'BEGIN { exit !(a < b) }' ||
      ! awk '$2 != "pid" { exit $0 !~ / error 70$/ }' "$log"; then
      echo "ws2 was not refused with 70 while ws1 was up" >>"$detail"
    fi
    case "$mount" in
      nfs42 | nfs40)
        name="power loss of ws1, /mnt/$mount: refused with 70 through the lease, then granted"
        if [ -z "$granted" ]; then
          echo "not granted within $((4 * LAB_LEASE + 15)) s of the power loss" >>"$detail"
        elif awk -v g="$granted" -v r="$renewed" -v l="$LAB_LEASE" 'BEGIN { exit !(g < r + l - 1) }'; then
          echo "granted $(between_since "$renewed" "$granted") s after ws1 last renewed its lease of $LAB_LEASE s" >>"$detail"
        fi
        ;;
      nfs3)
        name="power loss of ws1, /mnt/$mount: refused with 70 until ws1 boots again, then granted"
        if [ -z "$up" ]; then
          { echo "ws1 did not boot again:"; cat "$results/power-boot.out"; } >>"$detail"
        elif [ -z "$granted" ]; then
          echo "not granted within 30 s of ws1 being up again" >>"$detail"
        elif awk -v g="$granted" -v b="$booted" 'BEGIN { exit !(g < b) }'; then
          echo "granted $(between_since "$killed" "$granted") s after the power loss, before ws1 booted again" >>"$detail"
        fi
        ;;
      smb) name="power loss of ws1, /mnt/$mount: refused with 70, watched until ws1 is up again" ;;
    esac
    if [ -n "$granted" ]; then
      between_figure "  /mnt/$mount: granted $(between_since "$killed" "$granted") s after the power loss"
    else
      between_figure "  /mnt/$mount: still refused with 70 $(between_since "$killed" "$ended") s after the power loss"
    fi
    [ -s "$detail" ] && cat "$log" >>"$detail"
    between_judged "$name" "$detail"
  done
  # On SMB the dead workstation's open may keep the file at the server.
  for mount in "${mounts[@]}"; do
    between_ssh 30 ws2 "rm -rf /mnt/$mount/power-$mount-$run_id" >/dev/null 2>&1 ||
      between_figure "  /mnt/$mount: its file cannot be removed yet (ws1's open before the power loss)"
  done
}

between_tests() {
  local between_started power_started mount
  between_started=$SECONDS
  # One ssh connection each way that the checkers' peers share.
  between_ssh 60 ws1 "ssh ws2 true" || echo "between-workstations: ws1 cannot reach ws2 over ssh" >&2
  between_ssh 60 ws2 "ssh ws1 true" || echo "between-workstations: ws2 cannot reach ws1 over ssh" >&2
  : >"$between_figures"
  : >"$between_figures.short"
  for mount in "${lab_mounts[@]}"; do
    # shellcheck disable=SC2046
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
  between_figure "checker, links and listings between the workstations: $((SECONDS - between_started)) s"
  power_started=$SECONDS
  power_loss
  between_figure "power loss: $((SECONDS - power_started)) s"
  sed 's/^/  /' "$between_figures.short"
}
