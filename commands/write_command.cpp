/*
 * Takes a record number and a line of data on two prompt lines and writes the data as one
 * fixed-length record. Each entry must end with Enter before the next step, so abandoning either
 * one leaves the file unwritten. The confirmation is printed once the write call has returned.
 */
#include "commands/write_command.h"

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

void WriteCommand() {
  if (State.FileOpen != True) {
    Beep();
    ShowRefusal(" No File Open");
    return;
  }
  ShowFirstPrompt("Enter Record Number To Write");
  State.PromptRow = static_cast<std::int16_t>(CursorRow());
  State.WriteRecordText.clear();
  EditEntry(State.WriteRecordText, WriteRecordTextWidth, False);
  if (!EntryAccepted()) return;

  MoveToNextPromptLine();
  // The data field starts as a full record of blanks, not as the data of the previous write.
  State.RecordData.assign(RecordLength, ' ');
  Print("Data");
  State.PromptCol = static_cast<std::int16_t>(CursorColumn());
  EditEntry(State.RecordData, RecordLength, False);
  if (!EntryAccepted()) return;

  State.RecordBuffer = State.RecordData;
  // Cuts or fills to exactly RecordLength, whatever length the edit left.
  State.RecordBuffer.resize(RecordLength, ' ');
  const double entered = TextToNumber(State.WriteRecordText);
  // Even a short entry can be too large: "9E9" is 9000000000, past 32 bits, and raises error 6
  // before the write.
  WriteRecord(DataFileNumber, ToInteger32(entered), State.RecordBuffer);

  MoveToNextPromptLine();
  Print("Record Number" + NumberToText(entered, WriteDigits) + " added to file");
  State.AnyKey = ReadOneKey();
}

}  // namespace sharelock::commands
