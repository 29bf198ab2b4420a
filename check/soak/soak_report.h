#pragma once

// A soak's reports: text for a person, one JSON object, JUnit XML with a
// test case for each kind of violation.

#include <string>
#include <vector>

#include "check/soak/soak_summary.h"

namespace sharelock::check {

struct SoakReportFacts {
  std::string Folder;       // empty when a saved history was judged
  std::string HistoryFile;  // the history written or judged, or empty
  std::string StartedAt;
  std::string HostName;
  std::vector<std::string> Warnings;
  std::string Problem;  // the line on standard error when the soak could not run
};

std::string SoakTextReport(const SoakReportFacts& facts, const SoakHistory& history,
                           const SoakSummary& summary);
std::string SoakJsonReport(const SoakReportFacts& facts, const SoakHistory& history,
                           const SoakSummary& summary);
std::string SoakJunitReport(const SoakReportFacts& facts, const SoakHistory& history,
                            const SoakSummary& summary);

}  // namespace sharelock::check
