/*
 * Takes the counts from the first line of a text report, and a name and an outcome from each FAIL
 * line. Both functions look at single lines, so a failure has to stand complete on its own.
 */
#include "tests/check/report_lines.h"

#include <cstdio>
#include <sstream>

bool ReadSummary(const std::string& report, int& passed, int& total) {
  int length = 0;
  if (std::sscanf(report.c_str(), "%d of %d checks passed%n", &passed, &total, &length) != 2) {
    return false;
  }
  const std::size_t end = report.find('\n');
  const std::string rest =
      report.substr(static_cast<std::size_t>(length), end - static_cast<std::size_t>(length));
  // sscanf returns 2 even if the words after the counts differ, but then %n is not reached and
  // length is still 0.
  return length > 0 && (rest.empty() || rest.starts_with(" in every one of "));
}

// "   FAIL  name  expected X, got Y" in the tables, "   FAIL  name: expected
// X, got Y" under the grid.
std::vector<FailureLine> FailureLines(const std::string& report) {
  std::vector<FailureLine> failures;
  std::istringstream lines(report);
  const std::string mark = "   FAIL  ";
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(mark)) continue;
    const std::size_t expected = line.find("expected ");
    std::string name = line.substr(mark.size(), expected - mark.size());
    name.erase(name.find_last_not_of(" :") + 1);
    failures.push_back({name, line.substr(expected)});
  }
  return failures;
}
