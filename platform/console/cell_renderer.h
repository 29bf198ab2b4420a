#pragma once

// Drawing the console's cells on the terminal: only the cells that changed
// since the last update, and each update one string for one write (ncurses'
// own updates flush at every cursor move).

#include <string>

#include "platform/console/terminal_setup.h"

namespace sharelock::console {

// Rows shown: 25, or 24 on the common 80 x 24 terminal (the program draws
// nothing on row 25 in any normal screen).
int VisibleRows();

// Whether the terminal is large enough to show the screen.
bool TerminalBigEnough();

// The cells that differ from what was drawn last (all of them, on a
// cleared screen, when `everything`), ending with the attributes reset and
// the cursor on the model's cursor cell; empty when nothing changed.
std::string CellUpdate(const Terminal& terminal, bool everything);

// In place of the screen on a terminal too small for it.
std::string SmallTerminalNotice();

}  // namespace sharelock::console
