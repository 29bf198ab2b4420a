#include "commands/lock_commands.h"

#include "commands/command_entry.h"
#include "core/number_text.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/files/shared_file.h"
#include "ui/message_box.h"

using namespace sharelock::core;
using namespace sharelock::ui;
using namespace sharelock::console;
using namespace sharelock::files;

namespace sharelock::commands {

void LockCommand() {
  if (State.FileOpen != True) {
    ShowRefusal(" You must have a file OPEN first");
    return;
  }
  if (State.LockedRecord != 0) {
    // The key that ends this box is left for the menu.
    MessageBox(
        BoxRow, BoxColumn,
        "Record Number" + NumberToText(State.LockedRecord, StatusDigits) + " Is Already Locked");
    return;
  }
  if (!EnterNumericRecordText(" Lock What Record Number?")) return;
  // Recorded before the request: a refused lock leaves the number standing.
  State.LockedRecord = ToInteger16(TextToNumber(State.RecordText));
  LockRecord(DataFileNumber, State.LockedRecord);
}

void UnlockCommand() {
  if (State.LockedRecord == 0) {
    ShowRefusal(" No Record To Unlock");
    return;
  }
  UnlockRecord(DataFileNumber, State.LockedRecord);
  State.LockedRecord = 0;
}

void CloseCommand() {
  CloseRecordFile(DataFileNumber);
  State.FileOpen = False;
}

}  // namespace sharelock::commands
