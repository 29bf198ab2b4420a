// Interrupted in the middle of its checks, the checker leaves nothing behind:
// its peers are killed and reaped, and the scratch file is gone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "check/peer/aside_hand_over.h"
#include "check/run/interrupt_cleanup.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::test_support;

namespace {

// The first write to the scratch file is the room test of the process that
// makes it aside, as its answer is about to be handed over: the moment to
// interrupt.
bool InterruptAtFirstWrite(const std::string& folder, int signal, ProgramRun& run) {
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, folder.c_str(), IN_MODIFY);
  RunningProgram program = StartProgram({CHECKER_PATH, folder});
  char event[sizeof(inotify_event) + 256];
  const bool written = read(watch, event, sizeof event) > 0;
  if (written) kill(program.Pid, signal);
  close(watch);
  run = FinishProgram(program);
  return written && run.ExitStatus == 128 + signal;
}

TEST(Interrupt, KillsThePeersAndRemovesTheScratchFile) {
  // Peers that outlived the checker would come back to this process.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempFolder folder;
    ProgramRun run;
    bool interrupted = false;
    for (int attempt = 0; attempt < 10 && !interrupted; ++attempt) {
      interrupted = InterruptAtFirstWrite(folder.Path(), signal, run);
    }
    ASSERT_TRUE(interrupted) << "never caught the checker before it ended";
    EXPECT_EQ(run.Err, "sharelock-check: interrupted; scratch file removed\n");
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a peer outlived the checker";
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// An interruption held off while the answer of a call made aside is taken
// comes in once it is taken, before that process is reaped: the handler
// must reap it too. Not taken, it is undone there and reaped all the same.
bool Taken(const std::string&, int) { return true; }
bool NotTaken(const std::string&, int) { return false; }
bool TakenThenInterrupted(const std::string&, int) {
  kill(getpid(), SIGTERM);
  return true;
}
bool NotTakenThenInterrupted(const std::string&, int) {
  kill(getpid(), SIGTERM);
  return false;
}

TEST(Interrupt, TheProcessOfACallMadeAsideIsReapedWhateverItsAnswerBecame) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct {
    const char* Name;
    bool (*Take)(const std::string&, int);
    int ExitStatus;
  } cases[] = {
      {"taken", Taken, 0},
      {"not taken", NotTaken, 0},
      {"taken, then interrupted", TakenThenInterrupted, 128 + SIGTERM},
      {"not taken, then interrupted", NotTakenThenInterrupted, 128 + SIGTERM},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.Name);
    const pid_t checker = fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDERR_FILENO);
      sharelock::check::ArmInterruptCleanup();
      sharelock::peer::CallAsideHandingOver(
          {[](std::string& bytes, int&) { bytes = "made"; }, nullptr, one.Take}, 0);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), one.ExitStatus);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the process aside outlived its caller";
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
