/*
 * Parses the checker's text report back into counts and failures, so that tests can compare it
 * with other output. The verdict and the failures are first rejoined from their wrapped lines, a
 * continuation being known by its indentation, and then matched as one string. The width is
 * measured on the lines as they stand, since the wrapping itself is what it checks. Nothing is
 * shared between calls: each opens its own stream over the report.
 */
#include "tests/check/report/report_lines.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "check/report/text_wrap.h"

using namespace sharelock::check;

bool ReadSummary(const std::string& report, int& passed, int& total) {
  // The verdict with the lines it was broken into.
  std::istringstream lines(report);
  std::string line;
  std::getline(lines, line);
  for (std::string more; std::getline(lines, more) && more.starts_with("    ");) {
    line += " " + more.substr(4);
  }
  const struct {
    const char* Verdict;
    const char* Failed;  // how the checks that did not pass are counted
  } verdicts[] = {
      {"Kept apart: ", ""},
      {"NOT kept apart: ", " failed"},
      {"Kept apart here, CANNOT TELL for other workstations: ", " cannot tell (run with --peer)"},
      {"Kept apart here, CANNOT TELL for other workstations: ", " cannot tell (see the WARNING)"},
  };
  // Two rows have the same verdict text and differ in how the rest is worded, so a row whose
  // counts do not match must let the loop go on.
  for (const auto& verdict : verdicts) {
    if (!line.starts_with(verdict.Verdict)) continue;
    const std::string counts = line.substr(std::string(verdict.Verdict).size());
    int length = 0;
    if (std::sscanf(counts.c_str(), "%d of %d checks passed%n", &passed, &total, &length) != 2) {
      return false;
    }
    const std::string rest = counts.substr(static_cast<std::size_t>(length));
    // With 227 of 235 passed, this is ", 8 failed", which the rest of the line must equal.
    const std::string failed = ", " + std::to_string(total - passed) + verdict.Failed;
    const std::string rounds =
        rest.starts_with(" in every one of ") ? rest.substr(0, rest.find(',')) : "";
    if ((passed == total) == (*verdict.Failed == '\0') &&
        rest.substr(rounds.size()) == (passed == total ? "" : failed)) {
      return true;
    }
  }
  return false;
}

// "   FAIL  name  expected X, got Y" in the tables, "   FAIL  name: expected
// X, got Y" under the grid, each with the lines it was broken into.
std::vector<FailureLine> FailureLines(const std::string& report) {
  std::vector<FailureLine> failures;
  std::istringstream lines(report);
  const std::string mark = "   FAIL  ";
  std::string line;
  bool more = static_cast<bool>(std::getline(lines, line));
  while (more) {
    if (!line.starts_with(mark)) {
      more = static_cast<bool>(std::getline(lines, line));
      continue;
    }
    std::string whole = line;
    // This reads one line too far; line and more carry it to the outer loop, so a FAIL right after
    // another is not skipped.
    while ((more = static_cast<bool>(std::getline(lines, line))) &&
           line.starts_with(std::string(mark.size(), ' '))) {
      whole += " " + line.substr(line.find_first_not_of(' '));
    }
    const std::size_t expected = whole.find("expected ");
    std::string name = whole.substr(mark.size(), expected - mark.size());
    // Drops the padding of the tables and the colon of the grid form, so both give the same name.
    name.erase(name.find_last_not_of(" :") + 1);
    failures.push_back({name, whole.substr(expected)});
  }
  return failures;
}

std::size_t WidestLine(const std::string& report) {
  std::size_t widest = 0;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) widest = std::max(widest, Columns(line));
  return widest;
}
