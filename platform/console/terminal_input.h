#pragma once

// Reading the terminal: its bytes, read by the program itself and decoded
// with the terminal's key strings, and waiting for more.

#include <chrono>
#include <string>
#include <vector>

#include "platform/console/key_decoder.h"

namespace sharelock::console {

// The key code ncurses gives the terminal's key capability `name` (such as
// "kLFT5"), 0 when the terminal has no such key.
int TerminalKeyCode(const char* name);

// The terminal's key strings as ncurses knows them once its modes are set
// (keys it was told to leave alone left out).
std::vector<TerminalKeyString> TerminalKeyStrings();

struct TerminalKeyboard {
  TerminalKeys Keys;
  std::chrono::milliseconds EscapeDelay{0};  // how long the rest of a key is waited for
  std::string Pending;                       // read, but not yet a whole key
  std::chrono::steady_clock::time_point LastArrival;
};

// For the terminal ncurses has set up (the escape delay its own).
TerminalKeyboard OpenTerminalKeyboard();

enum class TerminalBytes {
  Arrived,  // a wait saw input: reading cannot block
  Maybe,    // look first, without waiting
  None,     // read nothing, only decode what is pending
};

// Reads what the terminal holds and returns every whole key, in order.
// Bytes that may start a longer key wait for the rest up to the escape
// delay after the last byte came; once it has run out they are decoded as
// they stand.
std::vector<std::string> TakeKeys(TerminalKeyboard& keyboard, int terminalFd, TerminalBytes bytes);

// How long a wait may last before the pending bytes are due (-1: none
// pending, no limit).
int EscapeWaitMs(const TerminalKeyboard& keyboard);

enum class TerminalEvent {
  Input,   // the terminal has bytes to read
  Signal,  // a caught signal arrived (the wake descriptor)
  HungUp,  // the terminal is gone
  Timeout,
  Other,  // `otherFd` is readable
};

// Blocks in the kernel until one of those happens; `timeoutMs` -1 waits
// without limit. `otherFd`, when given, is watched too.
TerminalEvent WaitForTerminal(int terminalFd, int timeoutMs, int otherFd = -1);

}  // namespace sharelock::console
