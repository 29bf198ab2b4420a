#pragma once

#include <cstdint>
#include <string>

#include "core/program_state.h"

namespace sharelock::ui {

// Edits `text` in place as a field of `maxLen` characters from column `col`
// of the cursor's row. Returns when a key that is not an editing key ends the
// edit; `exitKey` then holds its key code and `text` exactly `maxLen`
// characters. `upper` non-zero upper-cases every key as read.
void EditField(std::string& text, int col, int maxLen, std::int16_t& exitKey, core::Flag upper);

}  // namespace sharelock::ui
