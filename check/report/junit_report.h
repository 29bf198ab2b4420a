#pragma once

// The report for CI systems (--junit FILE): JUnit XML, one test suite per
// group and one test case per check; a run whose folder could not be used
// is one test case in error.

#include <string>

#include "check/run/run_checks.h"

namespace sharelock::check {

std::string JunitReport(const CheckRun& run);

// Text made safe, then escaped for an XML attribute or element.
std::string Xml(const std::string& text);

}  // namespace sharelock::check
