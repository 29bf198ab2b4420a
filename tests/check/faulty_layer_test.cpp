// The checker must be able to fail: against the layer with one of its own
// checks taken out, exactly the checks that test it fail, and it exits 1.

#include <gtest/gtest.h>

#include <set>

#include "tests/check/report/report_lines.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::test_support;

namespace {

// Failures are matched by name, then counted against the checker's own summary, so the printed
// lines and the totals must agree.
TEST(FaultyLayer, ReadAndWriteOfALockedRecordFailWithoutTheMandatoryCheck) {
  TempFolder folder;
  const ProgramRun run = RunProgram({FAULTY_CHECKER_PATH, folder.Path()});
  EXPECT_EQ(run.ExitStatus, 1) << run.Out;
  std::set<std::string> failed;
  for (const FailureLine& failure : FailureLines(run.Out)) {
    failed.insert(failure.Name);
    // The outcome is compared as well as the name, so a listed check that fails for another reason
    // still fails this test.
    EXPECT_EQ(failure.Outcome, "expected error 70, got success") << failure.Name;
  }
  const std::set<std::string> expected{
      "B reads record 3, locked by A",
      "B writes record 3, locked by A",
      "B reads record 7, locked by A before B opened",
      "B writes record 7, locked by A before B opened",
      "B reads record 7, locked by A, which then closed its other open",
      "B writes record 7, locked by A, which then closed its other open",
      "B reads record 8, locked by A after it reopened",
      "B writes record 8, locked by A after it reopened"};
  // Set equality catches a missing name and an extra one alike, but a name printed twice collapses
  // into one entry.
  EXPECT_EQ(failed, expected);
  int passed = 0;
  int total = 0;
  ASSERT_TRUE(ReadSummary(run.Out, passed, total));
  // Here 8 names need total - passed to be 8, which exposes a repeated failure that the set hid.
  EXPECT_EQ(total - passed, static_cast<int>(expected.size()));
}

TEST(FaultyLayer, EveryRefusedPairFailsWithoutTheSharingCheck) {
  TempFolder folder;
  const ProgramRun run = RunProgram({UNSHARED_CHECKER_PATH, folder.Path()});
  EXPECT_EQ(run.ExitStatus, 1) << run.Out;
  int gridFailures = 0;
  for (const FailureLine& failure : FailureLines(run.Out)) {
    EXPECT_EQ(failure.Outcome, "expected error 70, got success") << failure.Name;
    // Failures outside the grid may occur too; they must have the same outcome but are not
    // counted.
    if (failure.Name.starts_with("first ")) ++gridFailures;
  }
  // Of the 144 pairs in the grid 25 are allowed anyway, leaving 119 that must fail.
  EXPECT_EQ(gridFailures, 144 - 25);
  EXPECT_NE(run.Out.find("  !ok"), std::string::npos) << "the grid marks the cells";
}

}  // namespace
