#include "app/run_program.h"

#include <new>

#include "app/command_loop.h"
#include "app/error_trap.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/end_of_run.h"
#include "platform/files/shared_file.h"
#include "platform/run_error.h"

using namespace sharelock::core;
using namespace sharelock::console;
using namespace sharelock::files;

namespace sharelock::app {

namespace {

// Running out of memory is the platform's error 7, which no trap takes.
constexpr int OutOfMemoryError = 7;

// Start-up: the colours and the copy tag. The trap is not armed yet, so an
// error here ends the run.
void StartUp() {
  try {
    SetColours(StartForeground, StartBackground);
    State.CopyTag = UpperCase(CommandTail());
  } catch (const RunError& error) {
    FatalError(error);
  }
}

// Every end of the run closes the files; a refusal now has nobody to tell.
void CloseFilesAtEnd() {
  try {
    CloseAllFiles();
  } catch (const RunError&) {
  }
}

}  // namespace

int RunProgram(ConsoleDevice& device, const std::string& tail) {
  ResetProgramState();
  StartConsole(device);
  QuitAlsoBesideCalls();
  SetCommandTail(tail);
  int exitStatus = 0;
  try {
    try {
      StartUp();
      Restart();
    } catch (const std::bad_alloc&) {
      FatalError(RunError{OutOfMemoryError});
    }
  } catch (const EndOfRun& end) {
    exitStatus = end.ExitStatus;
  }
  EndingBegins();
  CloseFilesAtEnd();
  StopConsole();
  return exitStatus;
}

}  // namespace sharelock::app
