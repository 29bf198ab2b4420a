#pragma once

namespace sharelock {

// Ending the run unwinds to the program's entry, which closes the files and
// gives the terminal back. Thrown by the quit sequence, by the fatal-error
// path and by Ctrl+Break; it is not a failure, so the error trap never sees it.
struct EndOfRun {
  int ExitStatus;
};

[[noreturn]] inline void EndProgram(int exitStatus) { throw EndOfRun{exitStatus}; }

}  // namespace sharelock
