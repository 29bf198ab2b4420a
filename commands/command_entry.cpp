/*
 * Prompts for typed entries and leaves both the text and the way it ended in the shared State
 * record. ShowFirstPrompt comes first because it sets the column EditEntry edits from;
 * EntryAccepted then reads the exit key that edit left. The numeric entry chains these steps and
 * adds a check of the characters.
 */
#include "commands/command_entry.h"

#include "core/char_sets.h"
#include "platform/console/console.h"
#include "ui/field_editor.h"
#include "ui/message_box.h"

using namespace sharelock::core;
using namespace sharelock::ui;
using namespace sharelock::console;

namespace sharelock::commands {

void EditEntry(std::string& text, int maxLen, Flag upper) {
  do {
    EditField(text, State.PromptCol, maxLen, State.ExitKey, upper);
  } while (State.ExitKey != EnterKeyCode && State.ExitKey != AbandonKeyCode);
}

void ShowFirstPrompt(const std::string& prompt) {
  MoveCursor(PromptRowFirst, PromptColumn);
  Print(prompt);
  State.PromptCol = static_cast<std::int16_t>(CursorColumn());
}

void MoveToNextPromptLine() {
  ++State.PromptRow;
  MoveCursor(State.PromptRow, PromptColumn);
}

bool EntryAccepted() { return State.ExitKey == EnterKeyCode; }

void ShowRefusal(const std::string& text) {
  MessageBox(BoxRow, BoxColumn, text);
  WaitUntilKeyAvailable();
  State.AnyKey = ReadOneKey();
}

bool EnterNumericRecordText(const std::string& prompt) {
  ShowFirstPrompt(prompt);
  State.RecordText.clear();
  EditEntry(State.RecordText, RecordTextWidth, False);
  if (!EntryAccepted()) return false;
  // 0 means that nothing offends, so an empty text passes and TextToNumber later reads it as 0;
  // "1A" gives position 2 and is refused.
  if (FirstCharNotIn(1, State.RecordText, "0123456789 ") != 0) {
    ShowRefusal(" Must be Numeric");
    return false;
  }
  return true;
}

}  // namespace sharelock::commands
