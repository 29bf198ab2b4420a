#pragma once

// Reading the checker's text report back in tests.

#include <string>
#include <vector>

// The counts of the verdict that starts the report ("Kept apart: N of M
// checks passed", "NOT kept apart: ...", "Kept apart here, CANNOT TELL for
// other workstations: ..."), with the lines it was broken into; false when
// it does not start with one, or its words and counts disagree.
bool ReadSummary(const std::string& report, int& passed, int& total);

struct FailureLine {
  std::string Name;
  std::string Outcome;  // "expected ..., got ..."
};

// Every "FAIL" line, from the tables and from under the grid, with the
// lines it was broken into.
std::vector<FailureLine> FailureLines(const std::string& report);

// The columns of the report's widest line.
std::size_t WidestLine(const std::string& report);
