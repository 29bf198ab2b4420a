#pragma once

// Group 1: which opens may stand beside which, between processes: the first
// open by A, the second by B, a third by C. With --peer, A is here and B
// and C there, and the grid runs the other way round too.

#include <string>

#include "check/checks/check_result.h"
#include "check/link/copy_set.h"

namespace sharelock::check {

CheckGroup CheckSharingRule(CopySet& copies, const std::string& file);
CheckGroup CheckSharingRuleFromThere(CopySet& copies, const std::string& file);

}  // namespace sharelock::check
