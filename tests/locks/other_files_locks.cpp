/*
 * Starts two child processes that lock files in the given folder. One locks and unlocks the same
 * byte in a loop until it is killed. The other takes a shared lock on a new file for each byte
 * TakeOneMore writes to one pipe, and answers y or n through a second.
 */
#include "tests/locks/other_files_locks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tests/support/common/child_copy.h"
#include "tests/support/common/lock_take.h"

namespace sharelock::test_support {

OtherFilesLocks::OtherFilesLocks(const std::string& folder) {
  changer_ = StartChild([&] {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int other = open((folder + "/changing").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    for (;;) {
      if (!Take(other, F_OFD_SETLK, F_WRLCK, 0, 1) || !Take(other, F_OFD_SETLK, F_UNLCK, 0, 1)) {
        return 1;
      }
    }
  });
  int ask[2];
  int told[2];
  if (pipe(ask) != 0 || pipe(told) != 0) return;
  holder_ = StartChild([&] {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ask[1]);
    close(told[0]);
    char request = 0;
    for (int file = 0; read(ask[0], &request, 1) == 1; ++file) {
      // Stays open while the child runs: closing it would drop its lock.
      const int other = open((folder + "/other" + std::to_string(file)).c_str(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      const char answer = Take(other, F_OFD_SETLK, F_RDLCK, 0, 1) ? 'y' : 'n';
      if (write(told[1], &answer, 1) != 1) return 1;
    }
    return 0;
  });
  close(ask[0]);
  close(told[1]);
  ask_ = ask[1];
  told_ = told[0];
}

OtherFilesLocks::~OtherFilesLocks() {
  if (changer_ > 0) {
    kill(changer_, SIGKILL);
    ExitStatusOf(changer_);
  }
  // Must come before the wait for the holder, whose loop ends when its read meets the end of the
  // pipe.
  close(ask_);
  close(told_);
  if (holder_ > 0) ExitStatusOf(holder_);
}

bool OtherFilesLocks::TakeOneMore() {
  char answer = 'n';
  return write(ask_, "+", 1) == 1 && read(told_, &answer, 1) == 1 && answer == 'y';
}

}  // namespace sharelock::test_support
