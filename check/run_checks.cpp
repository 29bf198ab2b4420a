/*
 * Runs five groups of checks in a fixed order on one scratch file and one PeerSet, times each, and
 * gathers the results in a CheckRun, whose groups PassedCount and CheckCount add up.
 */
#include "check/run_checks.h"

#include <chrono>

#include "check/lock_checks.h"
#include "check/peer_set.h"
#include "check/probe_checks.h"
#include "check/sharing_checks.h"
#include "check/visibility_checks.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The check runs inside this call, so the callers' lambdas may capture by reference; a Seconds
// value the check itself set is overwritten.
template <typename Check>
void RunTimed(CheckRun& run, Check check) {
  const auto start = Clock::now();
  CheckGroup group = check();
  group.Seconds = SecondsSince(start);
  run.Groups.push_back(std::move(group));
}

}  // namespace

CheckRun RunAllChecks(const std::string& folder, const std::string& scratchFile) {
  CheckRun run;
  run.Folder = folder;
  run.ScratchFile = scratchFile;
  const auto start = Clock::now();
  // PeersStarted is not reset here, so the run's own share is the difference: 3 before and 9 after
  // give 6.
  const int startedBefore = PeersStarted();
  PeerSet peers;
  RunTimed(run, [&] { return CheckSharingRule(peers, scratchFile); });
  RunTimed(run, [&] { return CheckRecordLocks(peers, scratchFile); });
  RunTimed(run, [&] { return CheckVisibility(peers, scratchFile); });
  RunTimed(run, [&] { return CheckSharingSupport(peers, scratchFile); });
  RunTimed(run, [&] { return CheckVisibilityAcrossOpens(peers, scratchFile); });
  EndPeers(peers);
  run.ProcessesStarted = PeersStarted() - startedBefore;
  run.Seconds = SecondsSince(start);
  return run;
}

int PassedCount(const CheckRun& run) {
  int passed = 0;
  for (const CheckGroup& group : run.Groups) passed += PassedCount(group);
  return passed;
}

int CheckCount(const CheckRun& run) {
  int count = 0;
  for (const CheckGroup& group : run.Groups) count += static_cast<int>(group.Checks.size());
  return count;
}
