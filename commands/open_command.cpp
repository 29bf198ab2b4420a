/*
 * Asks for a file name, an access letter and a lock letter on successive prompt lines, then opens
 * the data file in the mode the two letters name. The answers stay in State, where the other
 * commands test FileOpen. Abandoning the name or the access choice returns before anything is
 * opened.
 */
#include "commands/open_command.h"

#include <string>

#include "commands/command_entry.h"
#include "core/keys.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/files/shared_file.h"

using namespace sharelock::core;
using namespace sharelock::console;
using namespace sharelock::files;

namespace sharelock::commands {

void OpenCommand() {
  ShowFirstPrompt("Enter File Name To Open ");
  State.FileName.clear();
  // Taken from the cursor because MoveToNextPromptLine counts on from this row.
  State.PromptRow = static_cast<std::int16_t>(CursorRow());
  EditEntry(State.FileName, FileNameWidth, True);
  if (!EntryAccepted()) return;

  MoveToNextPromptLine();
  Print(" Select Access: (R)ead (W)rite R(e)ad/Write ");
  // Ctrl+Z has to be in the accepted set: ReadAcceptedKey drops any key outside it and would go on
  // waiting.
  State.AccessChoice = ReadAcceptedKey(AccessLetterChoices() + AbandonKey);
  if (State.AccessChoice == AbandonKey) return;
  Print(State.AccessChoice);

  MoveToNextPromptLine();
  Print(" Select LOCK: (R)ead  (W)rite R(e)ad/Write (S)hared ");
  State.LockChoice = ReadAcceptedKey(LockLetterChoices() + AbandonKey);
  Print(State.LockChoice);

  // An abandoned lock choice names no mode.
  if (const auto mode = ModeOfLetters(State.AccessChoice + State.LockChoice)) {
    OpenRecordFile(State.FileName, DataFileNumber, RecordLength, mode->Access, mode->Deny);
    State.FileOpen = True;
  }
}

}  // namespace sharelock::commands
