#pragma once

// Runs a soak: N copies here and N on each peer's workstation, each on a
// link of its own (one serving end each), all driven at once from here, so
// that every request and answer is stamped on this machine's clock.

#include <cstdint>
#include <string>
#include <vector>

#include "check/soak/soak_history.h"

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
};

struct SoakRun {
  SoakHistory History;
  std::vector<std::string> Warnings;
  std::string Problem;  // empty when the soak ran
};

// Makes the data files (removed afterwards, also on an interruption), starts
// the copies and links, and records the history.
SoakRun RunSoak(const SoakPlan& plan);

}  // namespace sharelock::check
