// The checker with its serving end on this machine standing in for another
// workstation: the whole set passes across the link; a peer that dies, one
// that speaks another version, one that is no serving end and one serving
// another folder each end the run with exit 2 and one line, and nothing is
// left behind on either side.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "check/peer_wire.h"
#include "tests/check/program_run.h"
#include "tests/check/report_lines.h"
#include "tests/files/temp_folder.h"

namespace {

std::string ServeCommand(const std::string& folder) {
  return std::string("'") + CHECKER_PATH + "' --serve '" + folder + "'";
}

// Every process the run started has ended: the serving end and its copies
// were the checker's grandchildren, and come back to this process when
// orphaned.
bool NothingLeft() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended < 0 && errno == ECHILD) return true;
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class PeerRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override {
    EXPECT_TRUE(NothingLeft()) << "a process outlived the checker";
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
};

TEST_F(PeerRun, EveryGroupRunsAcrossTheLinkAndPasses) {
  TempFolder folder;
  const ProgramRun run =
      RunProgram({CHECKER_PATH, "--peer", ServeCommand(folder.Path()), folder.Path()});
  EXPECT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
  int passed = 0;
  int total = 0;
  ASSERT_TRUE(ReadSummary(run.Out, passed, total)) << run.Out;
  EXPECT_EQ(passed, total);
  EXPECT_GE(total, 2 * 144 + 2 * 34);
  for (const char* expected :
       {"WARNING: the peer runs on this machine (the same boot id): nothing crossed a\n"
        "    network\n",
        ". Sharing rule, first open there: 144 of 144 passed", ". Record locks, holder there: ",
        "A locks record 3 once B has crashed", "locks reach copies on other workstations  yes: ",
        "From a holder's death to the other copy getting in"}) {
    EXPECT_NE(run.Out.find(expected), std::string::npos) << expected;
  }
  EXPECT_LE(WidestLine(run.Out), 80u);
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(PeerRun, APeerThatCannotBeUsedEndsTheRunBeforeAnyCheck) {
  TempFolder folder;
  TempFolder other;
  const std::string stranger = std::string("'") + WIRE_STRANGER_PATH + "'";
  const struct {
    std::string Command;
    std::string Line;
  } cases[] = {
      {stranger + " version",
       "the peer speaks protocol version 99, this checker version 1: run the same release of "
       "sharelock on both machines"},
      {stranger + " chatter",
       "the peer command '" + stranger + " chatter' does not answer as sharelock-check --serve"},
      {"cat", "the peer command 'cat' does not answer as sharelock-check --serve"},
      {"exit 3", "the peer command 'exit 3' ended without answering"},
      {ServeCommand(other.Path()), "the peer's folder " + other.Path() + " on "},
      {ServeCommand(folder.PathOf("missing")), "the peer cannot use its folder " +
                                                   folder.PathOf("missing") +
                                                   ": No such file or directory"},
  };
  for (const auto& peer : cases) {
    SCOPED_TRACE(peer.Command);
    const ProgramRun run = RunProgram({CHECKER_PATH, "--peer", peer.Command, folder.Path()});
    EXPECT_EQ(run.ExitStatus, 2) << run.Out;
    EXPECT_TRUE(run.Err.starts_with("sharelock-check: " + peer.Line)) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_TRUE(std::filesystem::is_empty(other.Path()));
  }
}

// The serving end's input ends after a set number of bytes, in the middle
// of the grid: it closes its files and ends with its copies (saying so
// when its input ended inside a request), and the checker says the link
// broke.
TEST_F(PeerRun, ALinkThatDiesEndsTheRunWithExit2) {
  TempFolder folder;
  const std::string dying = "dd bs=1 count=5000 status=none | " + ServeCommand(folder.Path());
  const ProgramRun run = RunProgram({CHECKER_PATH, "--json", "--peer", dying, folder.Path()});
  EXPECT_EQ(run.ExitStatus, 2);
  const std::string checkerLine = "sharelock-check: the link to the peer broke during the run ('" +
                                  dying + "'); scratch file removed\n";
  EXPECT_TRUE(run.Err.ends_with(checkerLine)) << run.Err;
  const std::string before = run.Err.substr(0, run.Err.size() - checkerLine.size());
  if (!before.empty()) {
    EXPECT_TRUE(before.starts_with(
        "sharelock-check --serve: ending on a request cut off by the end of the input ("))
        << before;
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 1) << before;
  }
  EXPECT_NE(run.Out.find("\"usable\": false"), std::string::npos) << run.Out;
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// The serving end's own wire: only the checker's scratch files directly in
// its folder, and nothing at all before a greeting.
TEST_F(PeerRun, TheServingEndActsOnlyOnScratchFilesInItsFolder) {
  TempFolder folder;
  PutFileBytes(folder.PathOf("sharelock-check-7.dat"), "token");
  PutFileBytes(folder.PathOf("other.dat"), "secret");
  int toServe[2];
  int fromServe[2];
  ASSERT_EQ(pipe(toServe), 0);
  ASSERT_EQ(pipe(fromServe), 0);
  const pid_t serving = fork();
  if (serving == 0) {
    dup2(toServe[0], STDIN_FILENO);
    dup2(fromServe[1], STDOUT_FILENO);
    close_range(3, ~0U, 0);
    execl(CHECKER_PATH, CHECKER_PATH, "--serve", folder.Path().c_str(), nullptr);
    _exit(127);
  }
  close(toServe[0]);
  close(fromServe[1]);
  Greeting ours;
  Greeting theirs;
  ASSERT_TRUE(SendGreeting(toServe[1], ours));
  ASSERT_EQ(ReceiveGreeting(fromServe[0], theirs, 5000), GreetingAnswer::Read);
  EXPECT_EQ(theirs.Role, WireRole::ServingEnd);
  EXPECT_EQ(theirs.Folder, folder.Path());

  const auto ask = [&](PeerAction action, const std::string& name) {
    PeerRequest request;
    request.Action = action;
    request.Copy = 1;
    request.Name = name;
    request.Record = 1;
    PeerReply reply;
    bool slow = false;
    EXPECT_TRUE(SendRequest(toServe[1], request));
    EXPECT_TRUE(ReceiveReply(fromServe[0], reply, 5000, slow));
    return reply;
  };
  EXPECT_EQ(ask(PeerAction::ReadToken, "sharelock-check-7.dat").Bytes, "token");
  for (const std::string& name : std::vector<std::string>{
           "other.dat", "../sharelock-check-7.dat", "sub/sharelock-check-7.dat", "..", "",
           folder.PathOf("sharelock-check-7.dat"), "sharelock-check-x.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ask(PeerAction::ReadToken, name).Error, PeerRefused);
    EXPECT_EQ(ask(PeerAction::OpenPath, name).Error, PeerRefused);
  }
  EXPECT_EQ(ask(PeerAction::Open, "SHARELOCK-CHECK-7.DAT").Error, PeerRefused);
  EXPECT_EQ(ask(PeerAction::OpenPath, "sharelock-check-7.dat").Error, 0);
  EXPECT_EQ(ask(PeerAction::Lock, "").Error, 0) << "its copy holds the file open";

  // Its input gone, it ends with its copy.
  close(toServe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(serving, &status, 0), serving);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fromServe[0]);
  EXPECT_EQ(FileBytes(folder.PathOf("other.dat")), "secret");
}

}  // namespace
