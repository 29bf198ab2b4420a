# shellcheck shell=bash disable=SC2154,SC2086 # run-tests: top, build, results, run_id; entries split on purpose
# sharelock-check when the file server stops answering mid-run: ws1 is cut
# from srv while checkers run, alone on ws1, on ws1 with B and C on ws2, and
# on ws2 with B and C on ws1, side by side on three mounts. A cut longer than
# the checker's --server-wait ends each run with exit 2 and the one line
# naming the server and since when, within the bound; a cut that heals
# inside the bound is waited for and the run passes (exit 0), its round run
# again (on SMB through the nolease mount, where a pass can be told from
# the mount). Sourced by run-tests; the runs go inside fault-copies' cuts.

silence_bound=20 # --server-wait of the long cut's runs, s
silence_short=8  # how long the short cut lasts, s

silence_figure() { echo "$*" | tee -a "$results/figures-silence"; }

silence_folder() { echo "/mnt/$2/silence-$1-$run_id"; } # silence_folder CASE MOUNT

# One checker run in the background: $results/silence-CASE.{out,err,rc,end}.
silence_run() { # silence_run CASE HERE MOUNT THERE|- [OPTIONS...]
  local name=$1 here=$2 folder args=("${@:5}")
  folder=$(silence_folder "$name" "$3")
  [ "$4" = - ] || args+=(--peer "$(lab_peer_command "$4" "$build/sharelock-check" --serve "$folder")")
  (
    # shellcheck disable=SC2016 # expanded on the workstation
    lab_run --within 300 "$here" -- bash -c 'mkdir -p "$1" && cd / && "${@:2}"' - \
      "$folder" "$build/sharelock-check" "${args[@]}" "$folder" \
      >"$results/silence-$name.out" 2>"$results/silence-$name.err"
    echo $? >"$results/silence-$name.rc"
    date +%s >"$results/silence-$name.end"
  ) &
}

# Waits (bounded) until each case's checks are under way.
silence_under_way() { # silence_under_way "CASE HERE MOUNT"...
  local entry name here mount deadline=$((SECONDS + 60))
  for entry in "$@"; do
    read -r name here mount <<<"$entry"
    until lab_run --within 10 "$here" -- "$top/tests/network/check-under-way" "$(silence_folder "$name" "$mount")" >/dev/null 2>&1; do
      [ $SECONDS -lt $deadline ] || return 1
      sleep 0.3
    done
  done
}

# Waits (bounded) until ws1's mounts answer again after a heal.
silence_answered() {
  local mount deadline=$((SECONDS + 120))
  for mount in nfs42 nfs3 smb smb-nolease; do
    until lab_run --within 15 ws1 -- timeout 5 stat -f "/mnt/$mount" >/dev/null 2>&1; do
      [ $SECONDS -lt $deadline ] || return 1
      sleep 1
    done
  done
}

silence_judge_long() { # silence_judge_long CASE HERE MOUNT THERE CUT-AT
  local name=$1 mount=$3 cut_at=$5 folder detail=$results/silence-$1.why rc took line
  folder=$(silence_folder "$name" "$mount")
  rc=$(cat "$results/silence-$name.rc" 2>/dev/null || echo none)
  took=$(($(cat "$results/silence-$name.end" 2>/dev/null || date +%s) - cut_at))
  line="^sharelock-check: the file server behind $folder \(.*\) has not answered ws1 since [0-9 :-]* UTC: gave up after $silence_bound s \(--server-wait\)"
  : >"$detail"
  [ "$rc" = 2 ] || echo "exit status $rc, not 2" >>"$detail"
  if [ "$(wc -l <"$results/silence-$name.err")" -ne 1 ] || ! grep -Eq "$line" "$results/silence-$name.err"; then
    { echo "standard error is not the one line naming the server:"; cat "$results/silence-$name.err"; } >>"$detail"
  fi
  ! grep -q 'FAIL' "$results/silence-$name.out" ||
    { echo "FAIL lines:"; grep 'FAIL' "$results/silence-$name.out"; } >>"$detail"
  # The bound counts from the silence; its detection and the ending take some.
  [ "$took" -le $((silence_bound + 20)) ] || echo "ended $took s after the cut (bound $silence_bound s)" >>"$detail"
  report_detail "sharelock-check ${2}${4:+ --peer $4} /mnt/$mount, ws1 cut longer than --server-wait: exit 2 with its line" "$detail"
  silence_figure "  server silence, $name: ended $took s after the cut with exit $rc"
}

silence_judge_short() { # silence_judge_short CASE HERE MOUNT THERE
  local name=$1 mount=$3 folder detail=$results/silence-$1.why rc
  folder=$(silence_folder "$name" "$mount")
  rc=$(cat "$results/silence-$name.rc" 2>/dev/null || echo none)
  : >"$detail"
  [ "$rc" = 0 ] || { echo "exit status $rc, not 0:"; grep -E 'FAIL|sharelock-check:' "$results/silence-$name.out" "$results/silence-$name.err"; } >>"$detail"
  # The report wraps its lines.
  tr -s ' \n' ' ' <"$results/silence-$name.out" |
    grep -Eq "WARNING: the file server behind $folder .* did not answer ws1 from .*: round 1 was run again from its start" ||
    { echo "no WARNING that the round was run again:"; head -n 3 "$results/silence-$name.out"; } >>"$detail"
  report_detail "sharelock-check ${2}${4:+ --peer $4} /mnt/$mount, ws1 cut for $silence_short s: waited for, exit 0" "$detail"
}

silence_tidy() { # silence_tidy CASE HERE MOUNT: the folder, once its scratch file has gone
  # shellcheck disable=SC2016 # expanded on the workstation
  lab_run --within 90 "$2" -- bash -c 'for _ in $(seq 600); do rmdir "$1" 2>/dev/null && exit; sleep 0.1; done; exit 1' - \
    "$(silence_folder "$1" "$3")" ||
    silence_figure "  server silence, $1: the folder was not emptied within 60 s of the heal"
}

# The two cuts are fault-copies' short and long cut (one cut each, shared
# with its copies): each *_start starts its three runs, their pids added
# to PIDS-VAR, and returns once they are under way; the cut is made and
# healed there; each *_judge judges them once they have ended.
silence_long_runs=("long-alone ws1 nfs42" "long-peer ws1 smb" "long-served ws2 nfs3")
silence_short_runs=("short-alone ws1 nfs3" "short-peer ws1 nfs42" "short-served ws2 smb-nolease")

# The workstations' ssh connections to each other, which the peers share.
silence_links() {
  lab_run --within 60 ws1 -- ssh ws2 true && lab_run --within 60 ws2 -- ssh ws1 true ||
    echo "server-silence: the workstations cannot reach each other over ssh" >&2
}

# A cut longer than --server-wait under three runs at once: the cut lasts
# until all three have ended.
silence_long_start() { # silence_long_start PIDS-VAR
  local -n _long_pids=$1
  silence_run long-alone ws1 nfs42 - --server-wait "$silence_bound"
  _long_pids+=($!)
  silence_run long-peer ws1 smb ws2 --server-wait "$silence_bound"
  _long_pids+=($!)
  silence_run long-served ws2 nfs3 ws1 --server-wait "$silence_bound"
  _long_pids+=($!)
  silence_under_way "${silence_long_runs[@]}" || echo "server-silence: not every run was under way within 60 s" >&2
}

silence_long_judge() { # silence_long_judge CUT-AT (epoch s)
  local entry pids=()
  silence_judge_long long-alone ws1 nfs42 "" "$1"
  silence_judge_long long-peer ws1 smb ws2 "$1"
  silence_judge_long long-served ws2 nfs3 ws1 "$1"
  for entry in "${silence_long_runs[@]}"; do
    silence_tidy $entry &
    pids+=($!)
  done
  wait "${pids[@]}"
}

# A cut that heals inside the bound, after $silence_short s, under three
# runs at once.
silence_short_start() { # silence_short_start PIDS-VAR
  local -n _short_pids=$1
  silence_run short-alone ws1 nfs3 -
  _short_pids+=($!)
  silence_run short-peer ws1 nfs42 ws2
  _short_pids+=($!)
  silence_run short-served ws2 smb-nolease ws1
  _short_pids+=($!)
  silence_under_way "${silence_short_runs[@]}" || echo "server-silence: not every run was under way within 60 s" >&2
}

silence_short_judge() {
  local entry pids=()
  silence_judge_short short-alone ws1 nfs3 ""
  silence_judge_short short-peer ws1 nfs42 ws2
  silence_judge_short short-served ws2 smb-nolease ws1
  for entry in "${silence_short_runs[@]}"; do
    silence_tidy $entry &
    pids+=($!)
  done
  wait "${pids[@]}"
}
