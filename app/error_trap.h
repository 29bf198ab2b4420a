#pragma once

#include "platform/run_error.h"

namespace sharelock::app {

// Shows the error's number in a box, consumes the dismissing key and sets
// ErrorFlag; the caller then resumes at the restart point. An error raised
// while it runs ends the run through FatalError.
void ErrorTrap(const RunError& error);

// Ends the run on an error the trap does not take: the "Error" line, all
// files closed, no "END OF JOB" and no beep.
[[noreturn]] void FatalError(const RunError& error);

}  // namespace sharelock::app
