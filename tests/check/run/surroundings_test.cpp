// Trouble with the surroundings is not a failed check: a folder named in
// bytes of its own passes; a folder removed or a disk filled during the run,
// and no descriptor or process to be had, end the run with exit 2 and a
// line that says what happened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/check/report/report_lines.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::test_support;

namespace {

TEST(Surroundings, FolderNamesAreTheFileSystemsOwnBytes) {
  TempFolder parent;
  for (const std::string name : {"caf\xc3\xa9", "bytes \xff\xfe not UTF-8", "Stars * and ? "}) {
    SCOPED_TRACE(name);
    const std::string folder = parent.PathOf(name);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const ProgramRun run = RunProgram({CHECKER_PATH, folder});
    EXPECT_EQ(run.ExitStatus, 0) << run.Out.substr(0, 400) << run.Err;
    int passed = 0;
    int total = 0;
    ASSERT_TRUE(ReadSummary(run.Out, passed, total));
    EXPECT_EQ(passed, total);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
}

// Whether the program has ended, leaving it to be reaped.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Past the checker's own room test at the start, which writes too: trouble
// that comes before the checks begin is an unusable folder, not trouble
// during the run. The checks write the folder many times over.
void AwaitChecksUnderWay(int watch) {
  char events[sizeof(inotify_event) + 256];
  for (int reads = 0; reads < 20; ++reads) ASSERT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

int WatchWrites(const std::string& folder) {
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, folder.c_str(), IN_MODIFY);
  return watch;
}

TEST(Surroundings, FolderRemovedDuringTheRun) {
  TempFolder parent;
  const std::string folder = parent.PathOf("removed");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const int watch = WatchWrites(folder);
  RunningProgram program = StartProgram({CHECKER_PATH, "--repeat", "1000", folder});
  AwaitChecksUnderWay(watch);
  // The checker may make a file while the folder is being emptied, which
  // then cannot go: empty it again until it is gone.
  std::error_code error;
  for (int tries = 0; tries < 100; ++tries) {
    if (std::filesystem::remove_all(folder, error) != static_cast<std::uintmax_t>(-1)) break;
  }
  EXPECT_FALSE(std::filesystem::exists(folder)) << error.message();
  const ProgramRun run = FinishProgram(program);
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Err,
            "sharelock-check: the folder or the scratch file was removed during the run; scratch "
            "file removed\n");
  EXPECT_EQ(run.Out, "");
}

// A small tmpfs, filled again and again once the run is under way, so that
// whatever room the checker gives back is taken before it needs it.
TEST(Surroundings, DiskFilledDuringTheRun) {
  TempFolder folder;
  if (mount("tmpfs", folder.Path().c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  const int watch = WatchWrites(folder.Path());
  RunningProgram program = StartProgram({CHECKER_PATH, "--repeat", "1000", folder.Path()});
  AwaitChecksUnderWay(watch);
  const int filler = open(folder.PathOf("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const std::string block(4096, 'x');
  while (!Ended(program.Pid)) {
    while (write(filler, block.data(), block.size()) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(filler);
  const ProgramRun run = FinishProgram(program);
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Err,
            "sharelock-check: the folder's disk filled up during the run; scratch file removed\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
  umount(folder.Path().c_str());
}

// prlimit sets the limit and runs the checker under it; as root the checker
// runs as nobody, since root is not held to ulimit -u. Six descriptors: the
// standard three, the folder's, and the two ends of a copy's first pipe,
// whose second then finds none (and the sanitizers, at exit, the two given
// back).
TEST(Surroundings, NoDescriptorOrProcessToBeHad) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  const struct {
    const char* Limit;
    const char* Line;
  } cases[] = {
      {"--nofile=6", "sharelock-check: no file descriptor to be had (Too many open files)"},
      {"--nproc=0",
       "sharelock-check: no process to be had for another copy (Resource temporarily "
       "unavailable)"},
  };
  // Leak checking at exit needs a thread of its own, which the limits refuse.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (const auto& limit : cases) {
    SCOPED_TRACE(limit.Limit);
    const ProgramRun run =
        RunProgram(AsOrdinaryUser({"/usr/bin/prlimit", limit.Limit, CHECKER_PATH, folder.Path()}));
    if (CouldNotStart(run)) GTEST_SKIP() << "nobody may not run the checker here";
    EXPECT_EQ(run.ExitStatus, 2) << run.Out;
    EXPECT_EQ(run.Err, std::string(limit.Line) + "; scratch file removed\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  }
  unsetenv("ASAN_OPTIONS");
}

}  // namespace
