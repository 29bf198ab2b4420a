#include "platform/files/sharing_probe.h"

#include <sys/mman.h>

#include "platform/files/descriptor.h"
#include "platform/files/mount_info.h"
#include "platform/files/ofd_lock.h"
#include "platform/files/open_files.h"
#include "platform/files/shared_file.h"

namespace {

// The kernel's own answer, asked on a file of its own: nothing on disk is
// opened, so no open of the data file in this process can be disturbed.
bool KernelTakesOfdLocks() {
  const Descriptor scratch(memfd_create("sharelock-probe", MFD_CLOEXEC));
  return scratch.Valid() && TakesOfdLocks(scratch.Get());
}

}  // namespace

// Locks that stay on this machine do not stop a copy on another one. The
// file is not opened again: on SMB that would drop this process's locks.
bool CarriesLocksToEveryMachine(int descriptor) {
  if (!TakesOfdLocks(descriptor)) return false;
  const auto mount = MountOfOpenFile(descriptor);
  return !mount || !KeepsLocksOnClient(*mount);
}

bool SharingSupportInstalled() {
  if (AllOpens().empty()) return KernelTakesOfdLocks();
  for (const auto& [fileNumber, file] : AllOpens()) {
    if (!CarriesLocksToEveryMachine(file.File.Get())) return false;
  }
  return true;
}
