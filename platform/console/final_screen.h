#pragma once

// The last screen, left readable in the terminal after the run with the
// shell's prompt below it, as the PC left it.

#include "platform/console/terminal_setup.h"

namespace sharelock::console {

// After GiveTerminalBack: writes the rows of the screen through the last
// one that shows anything (at least up to the cursor's row, at most the
// rows the terminal showed) onto the terminal's normal screen, in their colours, then resets the
// attributes and leaves the cursor at the start of the next line.
void ShowFinalScreen(const Terminal& terminal);

}  // namespace sharelock::console
