# shellcheck shell=bash disable=SC2154 # run-tests: build
# Interactive copies on the workstations, each in a terminal of its own
# there (tests/network/lab_copy: a pseudo-terminal read through libvterm),
# driven over ssh one command at a time, and the cases their steps make up.
# Sourced by run-tests for two-copies, cross-protocol and fault-copies.
#
# A copy is named by a path, DIR/TAG: TAG is what it shows, DIR holds its
# pipes, its standard error (TAG.err) and, while it runs, TAG.copy: the
# shell's descriptors to it and its ssh's pid. A case's steps print what
# went wrong, one line each; copies_case makes their lines its detail.

copies_answer_wait=45 # s: the longest a copy may take to answer one command

# copy_start COPY WS FOLDER [USER]: the copy on WS in FOLDER (a lab folder
# as WS mounts it), once its menu is up; prints why it did not start.
copy_start() {
  copy_launch "$@"
  copy_started "$1" "$2"
}

# copy_launch COPY WS FOLDER [USER]: the copy started, not waited for, so
# that several copies start at once (each start is an ssh and a terminal,
# about half a second); copy_started COPY WS then waits for its menu.
copy_launch() {
  local _copy=$1 _ssh _in _out
  rm -f "$_copy.in" "$_copy.out"
  mkfifo "$_copy.in" "$_copy.out"
  lab_run --as "${4:-root}" "$2" -- env -C "$3" "$build/tests/network/lab_copy" "$build/sharelock" "${_copy##*/}" \
    <"$_copy.in" >"$_copy.out" 2>>"$_copy.err" &
  _ssh=$!
  exec {_in}>"$_copy.in"
  exec {_out}<"$_copy.out"
  echo "$_in $_out $_ssh" >"$_copy.copy"
}

copy_started() { # copy_started COPY WS: prints why it did not start
  local _ready
  copy_answer "$1" _ready
  [ "$_ready" = ready ] || echo "${1##*/} on $2 did not start: $_ready"
}

# copy_answer COPY VAR: the copy's next answer line into VAR, bounded. A
# copy that does not answer in time is given up, so that a hung copy costs
# one wait, not one per command.
copy_answer() {
  local _in _out _pid _line
  if ! read -r _in _out _pid 2>/dev/null <"$1.copy"; then
    printf -v "$2" '%s' "no answer: the copy is gone"
    return
  fi
  if read -r -t "$copies_answer_wait" -u "$_out" _line; then
    printf -v "$2" '%s' "$_line"
    return
  fi
  printf -v "$2" '%s' "no answer within $copies_answer_wait s (see $1.err)"
  copy_drop "$1"
}

copy_send() { # copy_send COPY COMMAND: false when the copy is gone
  local _in _out _pid
  read -r _in _out _pid 2>/dev/null <"$1.copy" || return 1
  echo "$2" 2>/dev/null 1>&"$_in"
}

copy_ask() { # copy_ask COPY COMMAND VAR: the answer into VAR
  if ! copy_send "$1" "$2"; then
    printf -v "$3" '%s' "no answer: the copy is gone"
    return
  fi
  copy_answer "$1" "$3"
}

copy_drop() { # copy_drop COPY: ends its ssh and closes its pipes
  local _in _out _pid
  read -r _in _out _pid 2>/dev/null <"$1.copy" || return 0
  rm -f "$1.copy"
  kill "$_pid" 2>/dev/null
  exec {_in}>&- {_out}<&-
}

copy_end() { # copy_end COPY: quits the copy (or finds it ended)
  local _ended
  [ -e "$1.copy" ] || return 0
  copy_ask "$1" quit _ended
  copy_drop "$1"
}

# expect COPY "COMMAND" PATTERN [VAR]: the copy's answer must match the
# glob PATTERN (the milliseconds in it are *); the answer into VAR.
expect() {
  local _answer
  copy_ask "$1" "$2" _answer
  [ $# -lt 4 ] || printf -v "$4" '%s' "$_answer"
  # shellcheck disable=SC2053
  [[ $_answer == $3 ]] || echo "${1##*/}: '$2': expected '$3', got '$_answer'"
}

# expect_or_weaker COPY "COMMAND" PATTERN WEAKER-PATTERN WHY [VAR]: as
# expect, but where WHY is given an answer that matches WEAKER-PATTERN is
# that weakness, which the README names as weaker across machines: noted
# on fd 3, not failed.
expect_or_weaker() {
  local _answer
  copy_ask "$1" "$2" _answer
  [ $# -lt 6 ] || printf -v "$6" '%s' "$_answer"
  # shellcheck disable=SC2053
  if [[ $_answer == $3 ]]; then return; fi
  # shellcheck disable=SC2053
  if [ -n "$5" ] && [[ $_answer == $4 ]]; then
    echo "${1##*/}: '$2' answered '$_answer': $5" >&3
  else
    echo "${1##*/}: '$2': expected '$3', got '$_answer'"
  fi
}

# After an Open that answered ANSWER: a file it opened is closed again
# (whether or not that was expected), so that one wrong answer stays one.
close_if_opened() { # close_if_opened COPY ANSWER
  [[ $2 == "ok "* ]] || return 0
  expect "$1" close "ok *"
}

# copies_case CASES NAME STEP ARG...: the case NAME, made of STEP ARG...
# (run here, so that the copies it starts and ends stay so): what STEP
# prints is the case's detail, what it notes on fd 3 goes to CASES.weaker
# after the case's name; a line of CASES (OK NAME DETAIL-FILE) records it.
copies_case() {
  local _cases=$1 _name=$2 _detail _note
  _detail=$_cases-$(($(wc -l <"$_cases") + 1)).why
  "${@:3}" >"$_detail" 3>"$_detail.weaker"
  while IFS= read -r _note; do
    printf '%s: %s\n' "$_name" "$_note"
  done <"$_detail.weaker" >>"$_cases.weaker"
  rm -f "$_detail.weaker"
  copies_record "$_cases" "$_name" "$_detail"
}

# copies_record CASES NAME DETAIL-FILE: the case, failed when DETAIL-FILE
# holds anything, as a line of CASES.
copies_record() {
  local ok=0
  [ -s "$3" ] && ok=1
  printf '%s\t%s\t%s\n' "$ok" "$2" "$3" >>"$1"
}

copies_report() { # copies_report CASES-FILE
  local ok name detail
  while IFS=$'\t' read -r ok name detail; do report "$name" "$ok" "$detail"; done <"$1"
}

# Records of 50 bytes: the text, blank-filled.
records() { local text; for text in "$@"; do printf '%-50s' "$text"; done; }

# On the server itself: a folder every user may write in, and files in it.
server_folder() { # server_folder NAME: /srv/share/NAME, emptied
  # shellcheck disable=SC2016 # expanded on srv
  lab_run srv -- sh -c 'rm -rf "$1" && mkdir "$1" && chmod 1777 "$1"' - "/srv/share/$1"
}
server_file() { # server_file PATH MODE CONTENT: owned by the lab's user
  # shellcheck disable=SC2016 # expanded on srv
  printf '%s' "$3" | lab_run srv -- sh -c 'cat >"$1" && chown "$2:$2" "$1" && chmod "$3" "$1"' - "$1" "$LAB_UID" "$2"
}

# The sharing rule between an existing open E and a new one N: N is let in
# iff acc(N) and deny(E) are disjoint and so are acc(E) and deny(N).
sharing_allows() { # sharing_allows ACCESS-E DENY-E ACCESS-N DENY-N
  local accE denyE accN denyN
  accE=$(sharing_letters "$1") denyE=$(sharing_letters "$2") accN=$(sharing_letters "$3") denyN=$(sharing_letters "$4")
  [[ -z $denyE || $accN != *[$denyE]* ]] && [[ -z $denyN || $accE != *[$denyN]* ]]
}
sharing_letters() { case "$1" in R) echo r ;; W) echo w ;; E) echo rw ;; S) echo "" ;; esac; }

# Pairs of opens (access and sharing letters) tried in both orders.
copies_pairs=("E S:E S" "R S:R S" "R W:R S" "E W:R S" "E W:W S" "R R:R S" "R R:W S"
  "W R:W R" "E R:W W" "E S:R W" "R E:R S" "W S:W S")

# Every pair of copies_pairs, each copy opening first in turn, on FILE.
sharing_pairs() { # sharing_pairs COPY1 COPY2 FILE
  local pair order
  for pair in "${copies_pairs[@]}"; do
    for order in "$1 $2" "$2 $1"; do
      # shellcheck disable=SC2086 # the two copies
      sharing_pair $order "$3" ${pair%%:*} ${pair#*:}
    done
  done
}

# FIRST opens FILE ACCESS1 DENY1, then SECOND FILE ACCESS2 DENY2, let in
# or refused with 70 as the rule says.
sharing_pair() { # sharing_pair FIRST SECOND FILE ACCESS1 DENY1 ACCESS2 DENY2
  local expected="error 70 *" answer
  sharing_allows "$4" "$5" "$6" "$7" && expected="ok *"
  expect "$1" "open $3 $4 $5" "ok *"
  expect "$2" "open $3 $6 $7" "$expected" answer
  close_if_opened "$2" "$answer"
  expect "$1" close "ok *"
}

# Record 1 written by each copy in turn and read by the other at once, which
# has read it just before, so that a cached old copy of it would show.
writes_read_at_once() { # writes_read_at_once COPY1 COPY2 (the file open in both)
  local round t1=${1##*/} t2=${2##*/}
  for round in 1 2 3; do
    expect "$2" "read 1" "record *"
    expect "$1" "write 1 from-$t1-$round" "ok *"
    expect "$2" "read 1" "record * from-$t1-$round"
    expect "$2" "write 1 from-$t2-$round" "ok *"
    expect "$1" "read 1" "record * from-$t2-$round"
  done
}
