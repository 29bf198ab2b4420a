// A copy stopped (SIGSTOP) while it holds the gate does not hang the others:
// their requests are answered as lock violations once the bounded wait for
// the gate runs out.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/gate.h"
#include "platform/run_error.h"
#include "tests/files/child_copy.h"
#include "tests/files/temp_folder.h"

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

TEST(StoppedGateHolder, OtherCopiesGetTheirAnswer) {
  TempFolder folder;
  const std::string path = folder.PathOf("gate.dat");
  ChildCopy waiting;
  ASSERT_EQ(waiting.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  int gateError = 0;
  const pid_t stopped = StartGateHolder(path, gateError);
  ASSERT_GT(stopped, 0);
  ASSERT_EQ(gateError, 0);
  kill(stopped, SIGSTOP);
  int status = 0;
  waitpid(stopped, &status, WUNTRACED);

  // One wait of each kind: shared for a transfer, exclusive for a claim
  // (opens take the same wait as locks).
  EXPECT_EQ(waiting.Read(1), 70);
  EXPECT_EQ(waiting.Lock(1), 70);

  kill(stopped, SIGCONT);
  kill(stopped, SIGKILL);
  waitpid(stopped, &status, 0);
  EXPECT_EQ(waiting.Write(1, "x"), 0);
  EXPECT_EQ(waiting.Lock(1), 0);
}

}  // namespace
