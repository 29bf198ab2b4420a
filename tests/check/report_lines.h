#pragma once

// Reading the checker's text report back in tests.

#include <string>
#include <vector>

// The summary line, "N of M checks passed"; false when the report does not
// start with one.
bool ReadSummary(const std::string& report, int& passed, int& total);

struct FailureLine {
  std::string Name;
  std::string Outcome;  // "expected ..., got ..."
};

// Every "FAIL" line, from the tables and from under the grid.
std::vector<FailureLine> FailureLines(const std::string& report);
