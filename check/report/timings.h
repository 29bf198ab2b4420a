#pragma once

// How long each file-service call took, as the copy that made it measured
// it, by machine and operation; and how long a dead holder's lock took to
// reach another copy.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "check/peer/peer_request.h"

namespace sharelock::check {

struct ReleaseDelay {
  std::string Case;  // the check that waited for the lock
  double Milliseconds = 0;
};

struct RunTimings {
  // By machine ("here" or the peer's host name), then by operation.
  std::map<std::string, std::map<peer::PeerAction, std::vector<std::uint32_t>>> Microseconds;
  std::vector<ReleaseDelay> Releases;
};

void AddTimings(RunTimings& into, const RunTimings& from);

// The operation's name in the reports: "open", "lock", ...
std::string OperationName(peer::PeerAction action);

struct TimingSummary {
  std::string Machine;
  std::string Operation;
  std::size_t Count = 0;
  double MedianMilliseconds = 0;
  double P99Milliseconds = 0;
};

std::vector<TimingSummary> SummariseTimings(const RunTimings& timings);

// The value below which `fraction` of the samples lie (nearest rank).
std::uint32_t Percentile(std::vector<std::uint32_t> samples, double fraction);

}  // namespace sharelock::check
