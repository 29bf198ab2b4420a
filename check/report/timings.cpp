/*
 * Gathers call times and reduces them to a median and a 99th percentile for each machine and
 * operation. Samples stay in microseconds until SummariseTimings divides by 1000 for the report.
 */
#include "check/report/timings.h"

#include <algorithm>
#include <cmath>

namespace sharelock::check {

using namespace sharelock::peer;

// Appends to what `into` already holds; a machine or action it lacks is created by the lookup.
void AddTimings(RunTimings& into, const RunTimings& from) {
  for (const auto& [machine, operations] : from.Microseconds) {
    for (const auto& [action, samples] : operations) {
      auto& kept = into.Microseconds[machine][action];
      kept.insert(kept.end(), samples.begin(), samples.end());
    }
  }
  into.Releases.insert(into.Releases.end(), from.Releases.begin(), from.Releases.end());
}

std::string OperationName(PeerAction action) {
  switch (action) {
    case PeerAction::Open:
    case PeerAction::OpenPath:
      return "open";
    case PeerAction::Read:
      return "read";
    case PeerAction::Write:
      return "write";
    case PeerAction::Lock:
      return "lock";
    case PeerAction::Unlock:
      return "unlock";
    case PeerAction::Close:
    case PeerAction::CloseAll:
      return "close";
    case PeerAction::Probe:
      return "probe";
    default:
      return "other";
  }
}

// Takes the samples by value because it sorts them; the caller's order stays.
std::uint32_t Percentile(std::vector<std::uint32_t> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // For ten samples, 0.5 gives rank 5, the fifth smallest, and 0.99 gives 9.9, rounded up to 10,
  // the largest. The clamp keeps a fraction of 0 at the first sample.
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::vector<TimingSummary> SummariseTimings(const RunTimings& timings) {
  std::vector<TimingSummary> summaries;
  for (const auto& [machine, operations] : timings.Microseconds) {
    // Actions with one name, such as Open and OpenPath, are pooled before the percentiles are
    // taken, since two finished percentiles cannot be combined into one.
    std::map<std::string, std::vector<std::uint32_t>> byName;
    for (const auto& [action, samples] : operations) {
      const std::string name = OperationName(action);
      // Actions without a name of their own stay out of the summary.
      if (name == "other") continue;
      auto& kept = byName[name];
      kept.insert(kept.end(), samples.begin(), samples.end());
    }
    for (const auto& [name, samples] : byName) {
      summaries.push_back({machine, name, samples.size(), Percentile(samples, 0.5) / 1000.0,
                           Percentile(samples, 0.99) / 1000.0});
    }
  }
  return summaries;
}

}  // namespace sharelock::check
