#pragma once

#include <string>

namespace sharelock::ui {

// Shows `text` in a double-line frame over rows row..row+2 from column `col`
// in BoxAttribute, waits until a key is available without reading it, then
// puts the three rows, the colours and the cursor back as they were.
void MessageBox(int row, int col, const std::string& text);

}  // namespace sharelock::ui
