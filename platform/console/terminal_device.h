#pragma once

// The console device on the terminal the program runs in (ncursesw).

#include "platform/console/console_device.h"

namespace sharelock::console {

// Takes the terminal. On a failure (no terminal, an unknown or unusable
// TERM) it says so on stderr and ends the process with status 1.
ConsoleDevice& OpenTerminalDevice();

}  // namespace sharelock::console
