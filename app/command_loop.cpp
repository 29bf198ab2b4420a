#include "app/command_loop.h"

#include <string>

#include "app/error_trap.h"
#include "app/status_panel.h"
#include "commands/lock_commands.h"
#include "commands/open_command.h"
#include "commands/read_command.h"
#include "commands/write_command.h"
#include "core/keys.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/console/server_wait.h"
#include "platform/end_of_run.h"
#include "platform/files/shared_file.h"
#include "platform/run_error.h"

using namespace sharelock::core;
using namespace sharelock::commands;
using namespace sharelock::console;
using namespace sharelock::files;

namespace sharelock::app {

namespace {

const std::string MenuLine = "(O)pen,(R)ead,(W)rite,(L)ock,(U)nlock,(C)lose,(Q)uit ";
const std::string MenuLetters = "ORWLUCQ" + AbandonKey;
const std::string EndLine = "END OF JOB";

// Errors from this number up end the run instead of going to the trap.
constexpr int FirstFatalError = 241;

void Dispatch(const std::string& key) {
  if (key == "O") {
    OpenCommand();
  } else if (key == "R") {
    ReadCommand();
  } else if (key == "W") {
    WriteCommand();
  } else if (key == "C") {
    CloseCommand();
  } else if (key == "L") {
    LockCommand();
  } else if (key == "U") {
    UnlockCommand();
  } else if (key == "Q" || key == AbandonKey) {
    QuitSequence();
  }
}

// What the restart point empties: the typed record number on every pass,
// the access and lock letters after a trapped error.
void ResetForRestart() {
  State.RecordText.clear();
  if (State.ErrorFlag != False) {
    State.AccessChoice.clear();
    State.LockChoice.clear();
    State.ErrorFlag = False;
  }
}

}  // namespace

// The error trap is the handler around the loop, armed from the first pass
// on: an error unwinds the whole abandoned command before the box shows,
// and each pass of the outer loop starts afresh, so errors in a row pile
// nothing up.
void Restart() {
  for (;;) {
    try {
      ResetForRestart();
      std::optional<Flag> sharing;
      for (;;) CommandLoop(sharing);
    } catch (const RunError& error) {
      if (error.Number >= FirstFatalError) FatalError(error);
      try {
        ErrorTrap(error);
      } catch (const RunError& trapError) {
        FatalError(trapError);
      }
    }
  }
}

void CommandLoop(std::optional<Flag>& sharing) {
  ClearScreen();
  if (sharing) {
    ShowStatusPanelWith(*sharing);
  } else {
    ShowStatusPanel();
  }
  MoveCursor(MenuRow, MenuColumn);
  SetCursorVisible(true);
  Print(MenuLine);
  State.MenuKey = ReadAcceptedKey(MenuLetters);
  Print(State.MenuKey);
  Dispatch(State.MenuKey);
  sharing = ShowStatusPanel();
}

void QuitSequence() {
  MoveCursor(EndLineRow, 1);
  Print(EndLine);
  NewLine();
  Beep();
  CloseAllFiles();
  EndProgram(0);
}

void QuitAlsoBesideCalls() { SetQuitLine(EndLineRow, EndLine); }

}  // namespace sharelock::app
