#pragma once

// Reading the terminal: what has arrived, and waiting for more.

#include <vector>

#include "platform/console/key_decoder.h"

// Everything ncurses has for us now, without waiting (beyond its escape
// delay inside a sequence).
std::vector<TerminalInput> ReadTerminalInput();

// The key code ncurses gives the terminal's key capability `name` (such as
// "kLFT5"), 0 when the terminal has no such key.
int TerminalKeyCode(const char* name);

enum class TerminalEvent {
  Input,   // the terminal has bytes to read
  Signal,  // a caught signal arrived (the wake descriptor)
  HungUp,  // the terminal is gone
  Timeout,
};

// Blocks in the kernel until one of those happens; `timeoutMs` -1 waits
// without limit.
TerminalEvent WaitForTerminal(int terminalFd, int timeoutMs);
