#pragma once

// The report for a person: the summary line first, then one table per group
// (the sharing rule as a grid), each failure with what was expected and what
// came instead.

#include <string>

#include "check/run/run_checks.h"

namespace sharelock::check {

std::string TextReport(const CheckRun& run);

}  // namespace sharelock::check
