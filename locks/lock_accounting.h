#pragma once

// Which locks of the kernel's table no open found through the descriptors
// accounts for: those of processes this user may not look at, and those no
// descriptor holds any more (an open kept by a mapping of the file).

#include <vector>

#include "locks/kernel_locks.h"
#include "locks/local_opens.h"

namespace sharelock::locks {

// The table's locks that neither search of the descriptors, taken before
// and after the table was read, shows, so that a lock taken meanwhile by
// an open that was found is its own. Each once: a reading of the table
// can repeat a line where it changes elsewhere, and an unseen holder is
// named by no one, so that its locks once each say all there is to say.
std::vector<KernelLock> Unaccounted(const std::vector<KernelLock>& table,
                                    const std::vector<LocalOpen>& before,
                                    const std::vector<LocalOpen>& after);

}  // namespace sharelock::locks
