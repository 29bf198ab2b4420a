#pragma once

// The report for machines (--json): one object of one shape whether or not
// the folder could be used, with a schema number that changes with it
// (check/README.md describes it).

#include <string>

#include "check/run/run_checks.h"

namespace sharelock::check {

inline constexpr int JsonSchemaVersion = 1;

std::string JsonReport(const CheckRun& run);

}  // namespace sharelock::check
