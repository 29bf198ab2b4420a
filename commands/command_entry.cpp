#include "commands/command_entry.h"

#include "app/char_sets.h"
#include "platform/console/console.h"
#include "ui/field_editor.h"
#include "ui/message_box.h"

void EditEntry(std::string& text, int maxLen, Flag upper) {
  do {
    EditField(text, State.PromptCol, maxLen, State.ExitKey, upper);
  } while (State.ExitKey != EnterKeyCode && State.ExitKey != AbandonKeyCode);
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

bool IsNumericEntry(const std::string& text) { return FirstCharNotIn(1, text, "0123456789 ") == 0; }
