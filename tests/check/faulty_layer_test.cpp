// The checker must be able to fail: against the layer with one of its own
// checks taken out, exactly the checks that test it fail, and it exits 1.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tests/check/program_run.h"
#include "tests/files/temp_folder.h"

namespace {

struct Failure {
  std::string Name;
  std::string Outcome;  // "expected ..., got ..."
};

// "   FAIL  name  expected X, got Y" in the tables, "   FAIL  name: expected"
// under the grid.
std::vector<Failure> Failures(const std::string& report) {
  std::vector<Failure> failures;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const std::string mark = "   FAIL  ";
    if (!line.starts_with(mark)) continue;
    const std::size_t expected = line.find("expected ");
    std::string name = line.substr(mark.size(), expected - mark.size());
    name.erase(name.find_last_not_of(" :") + 1);
    failures.push_back({name, line.substr(expected)});
  }
  return failures;
}

TEST(FaultyLayer, ReadAndWriteOfALockedRecordFailWithoutTheMandatoryCheck) {
  TempFolder folder;
  const ProgramRun run = RunProgram({FAULTY_CHECKER_PATH, folder.Path()});
  EXPECT_EQ(run.ExitStatus, 1) << run.Out;
  std::set<std::string> failed;
  for (const Failure& failure : Failures(run.Out)) {
    failed.insert(failure.Name);
    EXPECT_EQ(failure.Outcome, "expected error 70, got success") << failure.Name;
  }
  EXPECT_EQ(failed, (std::set<std::string>{"B reads record 3, locked by A",
                                           "B writes record 3, locked by A"}));
  std::smatch summary;
  ASSERT_TRUE(std::regex_search(run.Out, summary, std::regex("^(\\d+) of (\\d+) checks passed")));
  EXPECT_EQ(std::stoi(summary[2]) - std::stoi(summary[1]), 2);
}

TEST(FaultyLayer, EveryRefusedPairFailsWithoutTheSharingCheck) {
  TempFolder folder;
  const ProgramRun run = RunProgram({UNSHARED_CHECKER_PATH, folder.Path()});
  EXPECT_EQ(run.ExitStatus, 1) << run.Out;
  int gridFailures = 0;
  for (const Failure& failure : Failures(run.Out)) {
    EXPECT_EQ(failure.Outcome, "expected error 70, got success") << failure.Name;
    if (failure.Name.starts_with("first ")) ++gridFailures;
  }
  EXPECT_EQ(gridFailures, 144 - 25);
  EXPECT_NE(run.Out.find("  !ok"), std::string::npos) << "the grid marks the cells";
}

}  // namespace
