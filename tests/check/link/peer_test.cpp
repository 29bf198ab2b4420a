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

#include "check/link/peer_link.h"
#include "check/peer/peer_wire.h"
#include "tests/check/report/report_lines.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::peer;
using namespace sharelock::test_support;

namespace {

// What the serving end's answer to the token read makes of the link: only
// the token itself confirms the folder, and an answer of the wire's own is
// about the copy that read it, never a file missing.
TEST(ConfirmSameFolder, SaysWhatTheTokenReadGave) {
  const struct {
    int Error;
    const char* Bytes;
    const char* Problem;  // empty: confirmed
  } cases[] = {
      {0, "token", ""},
      {0, "other", "the peer's folder /f on ws2 is not this folder: its x.dat holds other bytes"},
      {53, "", "the peer's folder /f on ws2 is not this folder: it has no file x.dat"},
      {PeerLost, "", "the serving end on ws2 could not read the token: its copy died"},
      {PeerSlow, "ended",
       "the serving end on ws2 could not read the token: its copy gave no answer within 20 s"},
      {PeerNotStarted, "no process",
       "the serving end on ws2 could not read the token: no copy "
       "could be started"},
  };
  for (const auto& test : cases) {
    int requests[2];
    int replies[2];
    ASSERT_EQ(pipe(requests), 0);
    ASSERT_EQ(pipe(replies), 0);
    PeerReply reply;
    reply.Error = test.Error;
    reply.Bytes = test.Bytes;
    ASSERT_TRUE(SendReply(replies[1], reply));
    sharelock::check::PeerLink link;
    link.Pid = getpid();  // only its being there is looked at
    link.Requests = requests[1];
    link.Replies = replies[0];
    link.Theirs.HostName = "ws2";
    link.Theirs.Folder = "/f";
    std::string problem;
    std::time_t silentSince = 0;
    EXPECT_EQ(sharelock::check::ConfirmSameFolder(link, "x.dat", "token", problem, silentSince),
              *test.Problem == '\0')
        << test.Problem;
    EXPECT_EQ(problem, test.Problem);
    for (int fd : {requests[0], requests[1], replies[0], replies[1]}) close(fd);
  }
}

std::string ServeCommand(const std::string& folder) {
  return std::string("'") + CHECKER_PATH + "' --serve '" + folder + "'";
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
        ". Sharing rule, first open there: 144 of 144 passed",
        ". Record locks, holder there: ", "A locks record 3 once B has crashed",
        "locks reach copies on other workstations  yes: ", "\n   the mount says on ",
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
      {stranger + " version", "the peer speaks protocol version " +
                                  std::to_string(WireProtocolVersion + 98) +
                                  ", this checker version " + std::to_string(WireProtocolVersion) +
                                  ": run the same release of sharelock on both machines"},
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

// A request spoilt on its way: the serving end ends with exit 2 and says
// what it got, and the checker reports a link problem, never a check.
TEST_F(PeerRun, AMalformedRequestIsALinkProblem) {
  TempFolder folder;
  const std::string garbling =
      std::string("'") + WIRE_STRANGER_PATH + "' garble 40 | " + ServeCommand(folder.Path());
  const ProgramRun run = RunProgram({CHECKER_PATH, "--json", "--peer", garbling, folder.Path()});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Err,
            "sharelock-check --serve: ending on a request with the unknown action 99\n"
            "sharelock-check: the link to the peer broke during the run ('" +
                garbling + "'); scratch file removed\n");
  EXPECT_NE(run.Out.find("\"usable\": false"), std::string::npos) << run.Out;
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
