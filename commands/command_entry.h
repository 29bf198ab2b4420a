#pragma once

// Steps the file commands share: placing prompt lines, taking a typed entry,
// refusing with a boxed message, and the record-number entry of Read and
// Lock.

#include <string>

#include "core/keys.h"
#include "core/program_state.h"

namespace sharelock::commands {

// Edits `text` as a field of `maxLen` from State.PromptCol on the cursor's
// row until Enter or Ctrl+Z ends it; every other key that ends an edit
// starts the same field again. State.ExitKey tells which of the two it was.
void EditEntry(std::string& text, int maxLen, core::Flag upper);

// `prompt` from row 10, column 5; State.PromptCol becomes the column after
// it, where the entry field starts.
void ShowFirstPrompt(const std::string& prompt);

// The cursor to column 5 of the row below the last prompt line, which
// becomes State.PromptRow.
void MoveToNextPromptLine();

// True when the entry ended with Enter (not abandoned).
bool EntryAccepted();

// `text` in the message box, then the dismissing key read and dropped.
void ShowRefusal(const std::string& text);

// The record-number entry of the Read and Lock commands: `prompt` on the
// first prompt line, then State.RecordText, emptied and edited. True when
// it was accepted and holds only digits and blanks; an entry with anything
// else is refused with " Must be Numeric".
bool EnterNumericRecordText(const std::string& prompt);

}  // namespace sharelock::commands
