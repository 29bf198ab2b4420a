#pragma once

// Open-file-description locks: they belong to the open, not the process,
// go when the open is closed or the process dies, and network file systems
// carry them to the server. Where a lock must be the process's instead (a
// classic POSIX lock, shared by all its descriptors of the file and dropped
// when any of them is closed), the caller says so. Refusals other than a
// conflict raise RunError through the errno table.

#include "platform/files/byte_range.h"

namespace sharelock::files {

enum class LockKind { Shared, Exclusive };

enum class LockOwner { Open, Process };

// Takes the lock when no other owner holds a conflicting one; false when one
// does. Never call it over bytes this open already holds: some servers
// convert or stack such locks.
bool TryLock(int descriptor, LockKind kind, ByteRange range, LockOwner owner = LockOwner::Open);

void Unlock(int descriptor, ByteRange range, LockOwner owner = LockOwner::Open);

// Whether another open holds any lock over `range` that an exclusive lock
// would conflict with. Works whatever the descriptor's mode, but misses
// other machines' shared locks over NFSv3, and counts this process's own
// process-owned locks as another's.
bool LockedByAnotherOpen(int descriptor, ByteRange range);

// Whether the kernel and the file system under `descriptor` take OFD locks.
bool TakesOfdLocks(int descriptor);

}  // namespace sharelock::files
