// Interrupted in the middle of its checks, the checker leaves nothing behind:
// its peers are killed and reaped, and the scratch file is gone.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

namespace {

// The first write to the scratch file comes from a peer, in the middle of
// the record-lock checks: the moment to interrupt.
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

}  // namespace
