#pragma once

// Steps the file commands share: placing prompt lines, taking a typed entry,
// refusing with a boxed message, and the numeric test of the record-number
// entries.

#include <string>

#include "app/keys.h"
#include "app/program_state.h"

// Edits `text` as a field of `maxLen` from State.PromptCol on the cursor's
// row until Enter or Ctrl+Z ends it; every other key that ends an edit
// starts the same field again. State.ExitKey tells which of the two it was.
void EditEntry(std::string& text, int maxLen, Flag upper);

// The cursor to column 5 of the row below the last prompt line, which
// becomes State.PromptRow.
void MoveToNextPromptLine();

// True when the entry ended with Enter (not abandoned).
bool EntryAccepted();

// `text` in the message box, then the dismissing key read and dropped.
void ShowRefusal(const std::string& text);

// Every character a digit or a blank.
bool IsNumericEntry(const std::string& text);
