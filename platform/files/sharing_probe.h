#pragma once

#include "platform/files/lock_reach.h"

namespace sharelock::files {

// The sharing-support verdict for one open descriptor of a file: whether its
// file system takes OFD locks and carries them to every machine that shares
// the file. Reads the mount, never opens the file again.
bool CarriesLocksToEveryMachine(int descriptor);

// The same where the verdict for its mount is known already.
bool CarriesLocksToEveryMachine(int descriptor, const LockVerdict& reach);

// The verdict for the working folder; "cannot tell" when it is gone.
LockVerdict WorkingFolderLockReach();

}  // namespace sharelock::files
