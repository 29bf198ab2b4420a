#pragma once

// Lock tests asked through another process's open of the file. A lock test
// leaves out the asking open's own locks, so that through a holder's open
// it tells whether anyone else holds a lock on the same bytes, which a test
// through the lister's own open cannot tell where two opens hold equal
// shared locks. The open is borrowed (pidfd_getfd) for the tests only, as
// reading its fdinfo borrows it.

#include <optional>
#include <vector>

#include "locks/kernel_locks.h"
#include "locks/local_opens.h"
#include "locks/lock_test_walk.h"

namespace sharelock::locks {

// Whether no other open holds a lock over the bytes of any of `locks`, as
// the open behind descriptor `number` of `pid` sees the file; false too
// where it cannot be asked (no right to the process, the descriptor gone or
// no longer the file).
bool AloneOnTheirBytes(long pid, long number, const StatIdentity& file,
                       const std::vector<KernelLock>& locks);

// The same over `spans`; nothing where it cannot be asked.
std::optional<bool> AloneOnSpans(long pid, long number, const StatIdentity& file,
                                 const std::vector<ByteSpan>& spans);

}  // namespace sharelock::locks
