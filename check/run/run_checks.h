#pragma once

// The whole check of one folder: every group in turn, timed, with peers that
// are started once a round and reused from case to case; the rounds merged,
// so that a check failed in any round shows as failed, with how often.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "check/checks/check_result.h"
#include "check/link/peer_link.h"
#include "check/peer/server_watch.h"
#include "check/report/timings.h"
#include "check/run/server_silence.h"
#include "platform/files/lock_reach.h"
#include "platform/files/mount_info.h"

namespace sharelock::check {

struct CheckRun {
  std::string Folder;
  std::string ScratchFile;
  std::string StartedAt;  // UTC, ISO 8601
  std::string HostName;
  std::optional<files::MountEntry> FolderMount;  // found before the run (first_look.h)
  std::string FolderSource;  // its mount's source (the file server's export), for lines about it
  files::LockVerdict WorkingFolderReach;  // found before the run too
  std::optional<peer::Greeting> Theirs;   // the serving end's greeting, with --peer
  std::vector<std::string> Warnings;      // about the run as a whole
  std::vector<CheckGroup> Groups;
  // When (wall clock) a file server last answered again after a silence or
  // a connection made again during the run (0: never), from which it may be
  // in its grace period (JudgeLateAnswer).
  std::time_t AnsweredAgain = 0;
  int ProcessesStarted = 0;
  int Rounds = 0;
  double Seconds = 0;
  RunTimings Timings;
  // Set when the folder or the surroundings could not be used: then the
  // run's checks say nothing.
  std::string Problem;
};

// How long to go on: a number of rounds, or rounds until a time is up.
struct RunLength {
  int Rounds = 1;
  double Seconds = 0;  // when above 0, rounds start until this much time has passed
  // How long a file server that stopped answering is waited for, from when
  // it stopped, before the run gives up (exit 2).
  double ServerWaitSeconds = 60;
  // How long a question to a file server may go unanswered before it
  // counts as silent (server_watch.h).
  double SilentAfterSeconds = peer::DefaultSilentAfterSeconds;
};

// The run's facts before any check: start time, this machine's name.
CheckRun NewRun(const std::string& folder);

// Runs the rounds into `run`. With a link, B and C run at its serving end.
// Raises SurroundingsTrouble when the surroundings fail.
void RunAllChecks(CheckRun& run, PeerLink* link, const RunLength& length);

// What names the file servers of the run in its lines.
ServerNames NamesOf(const CheckRun& run, const PeerLink* link);

// Adds one round's groups to the run's.
void MergeRound(CheckRun& run, std::vector<CheckGroup> round);

int PassedCount(const CheckRun& run);
int CheckCount(const CheckRun& run);

}  // namespace sharelock::check
