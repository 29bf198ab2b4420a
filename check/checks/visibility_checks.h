#pragma once

// Groups 3 and 5: what one process writes, the other reads back, byte for
// byte: with both files held open, and through opens made and closed around
// the write, as copies on two workstations would make them.

#include <string>

#include "check/checks/check_result.h"
#include "check/link/copy_set.h"

namespace sharelock::check {

CheckGroup CheckVisibility(CopySet& copies, const std::string& file);
CheckGroup CheckVisibilityAcrossOpens(CopySet& copies, const std::string& file);

}  // namespace sharelock::check
