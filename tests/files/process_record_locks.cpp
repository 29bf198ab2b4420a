// Linked into the tests that take the record locks as the process's on a
// local file system, as the layer takes them on SMB: the link wraps the
// layer's choice (mount_info.h) with this one, so the layer carries no hook.

#include "platform/files/mount_info.h"

using namespace sharelock::files;

extern "C" bool __wrap__ZN9sharelock5files23WantsProcessRecordLocksERKNS0_10MountEntryE(
    const MountEntry&) {
  return true;
}
