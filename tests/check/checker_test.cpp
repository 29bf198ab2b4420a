// The whole program on a local folder: every check passes (where the
// folder's mount cannot be told, as in a chroot, all but the one that says
// so), the report is readable and parseable, and nothing is left in the folder.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files/lock_reach.h"
#include "platform/files/mount_info.h"
#include "tests/check/report/report_lines.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

bool IsEmpty(const std::string& folder) { return std::filesystem::is_empty(folder); }

// Whether the folder's mount shows that locks reach every machine (a local
// disk does); where it cannot (a chroot's root, whose mount is not in the
// mountinfo), the checker without --peer cannot tell, and says so.
bool MountSaysLocksReach(const std::string& folder) {
  return LockReachOf(folder).Reach == LockReach::EveryMachine;
}

// The checks a run on a local folder fails: none, or the one it cannot tell.
std::vector<std::string> FailedChecks(const std::string& report) {
  std::vector<std::string> names;
  for (const FailureLine& failure : FailureLines(report)) {
    names.push_back(failure.Name);
    EXPECT_TRUE(failure.Outcome.starts_with("expected yes, got cannot tell")) << failure.Outcome;
  }
  return names;
}

std::vector<std::string> ExpectedFailures(const std::string& folder) {
  if (MountSaysLocksReach(folder)) return {};
  return {"locks reach copies on other workstations"};
}

TEST(Checker, EveryCheckPassesOnALocalFolder) {
  TempFolder folder;
  const ProgramRun run = RunProgram({CHECKER_PATH, folder.Path()});
  const bool reach = MountSaysLocksReach(folder.Path());
  EXPECT_EQ(run.ExitStatus, reach ? 0 : 1) << run.Out << run.Err;
  int passed = 0;
  int total = 0;
  ASSERT_TRUE(ReadSummary(run.Out, passed, total)) << run.Out;
  EXPECT_EQ(passed, total - (reach ? 0 : 1));
  EXPECT_GE(total, 144 + 40);
  EXPECT_EQ(FailedChecks(run.Out), ExpectedFailures(folder.Path())) << run.Out;
  EXPECT_NE(run.Out.find("1. Sharing rule: "), std::string::npos);
  EXPECT_NE(run.Out.find("3. Lock orders: "), std::string::npos);
  EXPECT_NE(run.Out.find("6. Visibility across the cache: "), std::string::npos);
  EXPECT_NE(run.Out.find(" processes started, "), std::string::npos);
  EXPECT_EQ(run.Err, "") << "no progress when standard error is not a terminal";
  EXPECT_TRUE(IsEmpty(folder.Path()));
}

TEST(Checker, JsonReportCountsWhatTheTextReportCounts) {
  TempFolder folder;
  const ProgramRun text = RunProgram({CHECKER_PATH, folder.Path()});
  const ProgramRun json = RunProgram({CHECKER_PATH, "--json", folder.Path()});
  const bool reach = MountSaysLocksReach(folder.Path());
  EXPECT_EQ(json.ExitStatus, reach ? 0 : 1) << json.Out << json.Err;
  int passed = 0;
  int total = 0;
  ASSERT_TRUE(ReadSummary(text.Out, passed, total));
  const std::string counts =
      "\"passed\": " + std::to_string(passed) + ", \"total\": " + std::to_string(total) + ", ";
  EXPECT_NE(json.Out.find(counts), std::string::npos) << json.Out.substr(0, 400);
  EXPECT_NE(json.Out.find("\"processes_started\": "), std::string::npos);
  // A folder whose mount is not in this process's mountinfo (a chroot's
  // root) is said to be so.
  EXPECT_NE(
      json.Out.find(MountOf(folder.Path()) ? "\"file system type\": "
                                           : "\"mount\": \"not found in /proc/self/mountinfo\""),
      std::string::npos);
  EXPECT_EQ(json.Out.find("\"passed\": false") == std::string::npos, reach);
  EXPECT_TRUE(IsEmpty(folder.Path()));
}

TEST(Checker, ShowsProgressOnATerminalOnly) {
  TempFolder folder;
  int terminal = -1;
  int peer = -1;
  ASSERT_EQ(openpty(&terminal, &peer, nullptr, nullptr, nullptr), 0);
  RunningProgram program = StartProgram({CHECKER_PATH, folder.Path()}, peer);
  close(peer);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  const ProgramRun run = FinishProgram(program);
  close(terminal);
  EXPECT_EQ(run.ExitStatus, MountSaysLocksReach(folder.Path()) ? 0 : 1);
  EXPECT_NE(shown.find("sharelock-check: Sharing rule 154/154"), std::string::npos) << shown;
  EXPECT_NE(shown.find("sharelock-check: Record locks 34/34"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << "the progress line is cleared at the end";
  EXPECT_EQ(run.Out.find('\x1b'), std::string::npos) << "the report itself has no escapes";
}

}  // namespace
