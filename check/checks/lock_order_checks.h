#pragma once

// Record locks taken in the orders a file system can get wrong: the holder
// alone on the file when it locks, the holder closing another open of its
// own, the holder closing and opening the file again; then the other copy
// opens and must be refused. With --peer, once with the holder here and
// once with it there.

#include <string>

#include "check/checks/check_result.h"
#include "check/link/copy_set.h"

namespace sharelock::check {

CheckGroup CheckLockOrders(CopySet& copies, const std::string& file);
CheckGroup CheckLockOrdersHeldThere(CopySet& copies, const std::string& file);

}  // namespace sharelock::check
