#pragma once

// Runs a program as a user would from a shell and collects what it printed
// and how it ended.

#include <sys/types.h>

#include <string>
#include <vector>

namespace sharelock::test_support {

struct ProgramRun {
  int ExitStatus = -1;  // -1 when a signal ended it
  int Signal = 0;
  std::string Out;
  std::string Err;
};

struct RunningProgram {
  pid_t Pid = 0;
  int Out = -1;
  int Err = -1;  // -1 when standard error went elsewhere
};

// Standard output to a pipe; standard error to a pipe, or to `errorTo`.
RunningProgram StartProgram(const std::vector<std::string>& command, int errorTo = -1);
ProgramRun FinishProgram(RunningProgram& program);
ProgramRun RunProgram(const std::vector<std::string>& command);

// The command as an ordinary user runs it: as nobody when the tests run as
// root, who may read and write every file and is held to no ulimit -u.
std::vector<std::string> AsOrdinaryUser(std::vector<std::string> command);

// True when the program could not be started at all (as nobody: where it was
// built is out of nobody's reach), so that the test can only be skipped.
bool CouldNotStart(const ProgramRun& run);

// Every child of this process has ended within a bound, and is reaped. With
// PR_SET_CHILD_SUBREAPER, the orphaned grandchildren of a program (a serving
// end and its copies) count too.
bool NothingLeft();

}  // namespace sharelock::test_support
