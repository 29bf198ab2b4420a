#pragma once

// The JUnit report's file (--junit FILE): opened, and emptied, before the
// run, so that a report that cannot be written is known at once rather than
// after an hour of checks, and an interrupted run leaves no earlier run's
// report behind as if it were its own; written whole after it.

#include <string>

namespace sharelock::check {

// Its descriptor, or -1 with the problem: "cannot write the JUnit report
// PATH: REASON".
int OpenJunitFile(const std::string& path, std::string& problem);

// Writes `report` and closes the file; false, with the problem, when it
// could not all be written.
bool WriteJunitFile(int file, const std::string& path, const std::string& report,
                    std::string& problem);

}  // namespace sharelock::check
