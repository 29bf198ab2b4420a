#pragma once

// Group 2: record locks between two processes, the holder A and the other
// copy B; with --peer, once with the holder here and once with it there.

#include <string>

#include "check/checks/check_result.h"
#include "check/link/copy_set.h"

namespace sharelock::check {

CheckGroup CheckRecordLocks(CopySet& copies, const std::string& file);
CheckGroup CheckRecordLocksHeldThere(CopySet& copies, const std::string& file);

}  // namespace sharelock::check
