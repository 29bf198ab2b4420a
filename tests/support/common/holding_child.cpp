/*
 * Forks a child that takes something, answers with one byte on the ready pipe, then blocks on the
 * hold pipe until its write ends are closed. The constructor waits for that answer, so the hold is
 * in place or given up when it returns.
 */
#include "tests/support/common/holding_child.h"

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/common/child_copy.h"

namespace sharelock::test_support {

// The pipes do not outlive an exec: a program the test runs meanwhile (the
// lister) keeps no hold.
HoldingChild::HoldingChild(const std::function<bool(int release)>& take) {
  int ready[2];
  int hold[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  if (pipe2(hold, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_ = StartChild([&] {
    close(ready[0]);
    // Keeping this write end would leave the child waiting for its own end of file.
    close(hold[1]);
    const char answer = take(hold[0]) ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) return 1;
    HoldUntilReleased(hold[0]);
    return 0;
  });
  // Lets the read below end if the child dies before answering.
  close(ready[1]);
  close(hold[0]);
  release_ = hold[1];
  char answer = 'n';
  took_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
  if (!took_) Release();
}

int HoldingChild::Release() {
  if (released_) return -1;
  released_ = true;
  if (release_ >= 0) close(release_);
  return pid_ > 0 ? ExitStatusOf(pid_) : -1;
}

void HoldUntilReleased(int release) {
  char ignored;
  while (read(release, &ignored, 1) > 0) {
  }
}

}  // namespace sharelock::test_support
