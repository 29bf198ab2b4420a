#include "platform/files/sharing_probe.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>

#include "platform/files/descriptor.h"
#include "platform/files/lock_reach.h"
#include "platform/files/mount_info.h"
#include "platform/files/ofd_lock.h"
#include "platform/files/open_files.h"
#include "platform/files/shared_file.h"
#include "platform/slow_calls/slow_calls.h"

using namespace sharelock::slow_calls;

namespace sharelock::files {

namespace {

// The kernel's own answer, asked on a file of its own: nothing on disk is
// opened, so no open of the data file in this process can be disturbed.
// The kernel does not change while the program runs, so it is asked once;
// a scratch file that could not be made is no answer to keep.
bool KernelTakesOfdLocks() {
  static int answer = -1;
  if (answer < 0) {
    const Descriptor scratch(memfd_create("sharelock-probe", MFD_CLOEXEC));
    if (!scratch.Valid()) return false;
    answer = TakesOfdLocks(scratch.Get()) ? 1 : 0;
  }
  return answer == 1;
}

}  // namespace

// Locks that stay on this machine do not stop a copy on another one. The
// file is not opened again: on SMB that would drop this process's locks.
bool CarriesLocksToEveryMachine(int descriptor) {
  if (!TakesOfdLocks(descriptor)) return false;
  return JudgeLockReach(MountOfOpenFile(descriptor)).Reach == LockReach::EveryMachine;
}

bool CarriesLocksToEveryMachine(int descriptor, const LockVerdict& reach) {
  return reach.Reach == LockReach::EveryMachine && TakesOfdLocks(descriptor);
}

LockVerdict WorkingFolderLockReach() {
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder) == nullptr) return JudgeLockReach(std::nullopt);
  return LockReachOf(folder);
}

bool SharingSupportInstalled() {
  const SlowCallWatch watch;
  if (AllOpens().empty()) {
    return KernelTakesOfdLocks() && WorkingFolderLockReach().Reach == LockReach::EveryMachine;
  }
  for (const auto& [fileNumber, file] : AllOpens()) {
    if (!CarriesLocksToEveryMachine(file.File.Get())) return false;
  }
  return true;
}

}  // namespace sharelock::files
