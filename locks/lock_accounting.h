#pragma once

// Which locks of the kernel's table no open found through the processes
// accounts for: those of processes this user may not look at.

#include <vector>

#include "locks/kernel_locks.h"
#include "locks/local_opens.h"

// Only what both readings of the table, taken before and after the search,
// show, so that a lock taken or dropped during the search is no one's.
std::vector<KernelLock> Unaccounted(const std::vector<KernelLock>& before,
                                    const std::vector<KernelLock>& after,
                                    const std::vector<LocalOpen>& opens);
