// A copy stopped (SIGSTOP) while it holds the gate does not hang the others:
// their requests are answered as lock violations once the bounded wait for
// the gate runs out.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/files/gate.h"
#include "platform/files/reserved_bytes.h"
#include "platform/run_error.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

// A copy inside one of its checks: it opens the file, takes the gate and
// keeps it until it is killed. Its error number (0 once it holds the gate)
// goes to `report`.
int HoldTheGate(const std::string& path, int report) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int error = 0;
  try {
    OpenRecordFile(path, DataFile, 50, FileAccess::ReadWrite, FileDeny::None);
    const GateHold gate(OpenedFile(DataFile));
    if (write(report, &error, sizeof error) != sizeof error) return 1;
    for (;;) pause();
  } catch (const RunError& raised) {
    error = raised.Number;
  }
  return write(report, &error, sizeof error) == sizeof error ? 0 : 1;
}

// Starts the holder; its error number, or -1 when it died first.
pid_t StartGateHolder(const std::string& path, int& error) {
  int report[2];
  error = -1;
  if (pipe(report) != 0) return -1;
  const pid_t holder = StartChild([&] { return HoldTheGate(path, report[1]); });
  close(report[1]);
  if (read(report[0], &error, sizeof error) != sizeof error) error = -1;
  close(report[0]);
  return holder;
}

std::string ProcText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The state letter of /proc/PID/stat: 'T' for stopped.
char StateOf(pid_t pid) {
  const std::string stat = ProcText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// How a child that is not stopped any more ended, if it did; it is left to
// be reaped.
std::string EndOf(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid) {
    return "it still runs";
  }
  return info.si_code == CLD_EXITED ? "it exited with " + std::to_string(info.si_status)
                                    : "it was ended by signal " + std::to_string(info.si_status);
}

// Whether one of the process's descriptors holds the gate of `path`
// exclusively, as the lock lines of its fdinfo say.
bool HoldsTheGateOf(pid_t pid, const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  char line[128];
  std::snprintf(
      line, sizeof line, "OFDLCK ADVISORY  WRITE -1 %02x:%02x:%llu %llu %llu", major(status.st_dev),
      minor(status.st_dev), static_cast<unsigned long long>(status.st_ino),
      static_cast<unsigned long long>(GateByte), static_cast<unsigned long long>(GateByte));
  const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
  DIR* descriptors = opendir(folder.c_str());
  if (descriptors == nullptr) return false;
  bool holds = false;
  while (const dirent* entry = readdir(descriptors)) {
    if (ProcText(folder + "/" + entry->d_name).find(line) != std::string::npos) holds = true;
  }
  closedir(descriptors);
  return holds;
}

TEST(StoppedGateHolder, OtherCopiesGetTheirAnswer) {
  TempFolder folder;
  const std::string path = folder.PathOf("gate.dat");
  ChildCopy waiting;
  ASSERT_EQ(waiting.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  int gateError = 0;
  const pid_t stopped = StartGateHolder(path, gateError);
  ASSERT_GT(stopped, 0);
  ASSERT_EQ(gateError, 0);
  ASSERT_TRUE(HoldsTheGateOf(stopped, path));
  kill(stopped, SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(stopped, &status, WUNTRACED), stopped);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  ASSERT_EQ(StateOf(stopped), 'T');
  ASSERT_TRUE(HoldsTheGateOf(stopped, path));

  // One wait of each kind: shared for a transfer, exclusive for a claim
  // (opens take the same wait as locks).
  EXPECT_EQ(waiting.Read(1), 70);
  EXPECT_EQ(waiting.Lock(1), 70);
  EXPECT_EQ(StateOf(stopped), 'T') << "the holder went on or ended meanwhile: " << EndOf(stopped);
  EXPECT_TRUE(HoldsTheGateOf(stopped, path));

  kill(stopped, SIGCONT);
  kill(stopped, SIGKILL);
  waitpid(stopped, &status, 0);
  EXPECT_EQ(waiting.Write(1, "x"), 0);
  EXPECT_EQ(waiting.Lock(1), 0);
}

}  // namespace
