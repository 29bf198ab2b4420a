/*
 * Turns a typed record number into a 16-bit integer, reads that record and prints it below the
 * prompt; ReadCommand checks that a file is open and the entry is numeric, while ShowRecord relies
 * on its caller for both.
 */
#include "commands/read_command.h"

#include <string>

#include "commands/command_entry.h"
#include "core/number_text.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/files/shared_file.h"

using namespace sharelock::core;
using namespace sharelock::console;
using namespace sharelock::files;

namespace sharelock::commands {

void ReadCommand() {
  if (State.FileOpen != True) {
    ShowRefusal(" You must have a file OPEN first");
    return;
  }
  if (!EnterNumericRecordText(" What Record Number?")) return;
  State.ReadRecordNumber = ToInteger16(TextToNumber(State.RecordText));
  ShowRecord(State.ReadRecordNumber);
}

void ShowRecord(std::int16_t recordNumber) {
  // Brought to the full record length before the read, which receives it as its buffer.
  std::string readBuffer(RecordLength, '\0');
  ReadRecord(DataFileNumber, recordNumber, readBuffer);
  NewLine();
  MoveCursorToColumn(PromptColumn);
  Print("Record #" + NumberToText(recordNumber, StatusDigits) + "=" + readBuffer);
  NewLine();
  ReadOneKey();
}

}  // namespace sharelock::commands
