#pragma once

// Runs a soak: N copies here and N on each peer's workstation, each on a
// link of its own (one serving end each), all driven at once from here, so
// that every request and answer is stamped on this machine's clock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/peer/server_watch.h"
#include "check/soak/soak_history.h"
#include "platform/files/mount_info.h"

namespace sharelock::check {

inline constexpr int MaxSoakFiles = 8;
inline constexpr int MaxSoakCopies = 32;  // on all machines together

struct SoakPlan {
  std::string Folder;
  int Copies = 4;  // on each machine
  int Files = 2;
  double Seconds = 60;
  std::uint64_t Seed = 0;
  std::vector<std::string> PeerCommands;
  // A file server that stops answering (server_watch.h): how long a
  // question may go unanswered first, and how long it is waited for.
  double SilentAfterSeconds = peer::DefaultSilentAfterSeconds;
  double ServerWaitSeconds = 60;
};

struct SoakRun {
  SoakHistory History;
  // The folder's, found at the first look (first_look.h): a silent server
  // would hold a look afterwards.
  std::optional<files::MountEntry> Mount;
  std::vector<std::string> Warnings;
  std::string Problem;  // empty when the soak ran
};

// Makes the data files (removed afterwards, also on an interruption), starts
// the copies and links, and records the history. A file server that stops
// answering ends the soak there: the copies waiting for it are left to the
// kernel, the servers waited for (within the plan's bound, else the
// Problem says which stopped and since when), and only what was answered
// before the silence is kept in the history, what was under way then as
// never answered.
SoakRun RunSoak(const SoakPlan& plan);

}  // namespace sharelock::check
