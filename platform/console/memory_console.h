#pragma once

// A console device in memory, for tests: scripted key strings in, the
// console model's cells, cursor and colours out (read them through
// console.h). When the script runs dry while the program waits for a key,
// the wait ends with KeysExhausted, so a test never hangs.

#include <deque>
#include <functional>
#include <string>

#include "platform/console/console_device.h"

namespace sharelock::console {

struct KeysExhausted {};

struct MemoryConsole final : ConsoleDevice {
  std::deque<std::string> Keys;  // key strings, taken front first
  int Mode = 3;
  int Bells = 0;
  int Presents = 0;
  int Releases = 0;
  // Called at every Present, the screen as it is then (also from the thread
  // that watches a file-service call that has not returned).
  std::function<void()> OnPresent;
  // Keys typed while a file-service call waits (server_wait.h), one taken
  // at each of the watching thread's waits, the first once the waiting row
  // shows: CtrlC is Ctrl+Break, as on a terminal; any other key joins Keys,
  // for the menu once the call is back, and a Q among them ends the copy.
  // Once they are all taken, the wait is for the call alone.
  std::deque<std::string> KeysBesideCall;

  int VideoMode() override;
  void Present() override;
  std::string PollKey() override;
  void WaitForInput() override;
  void Bell() override;
  void Release() override;
  BesideCall WaitBesideCall(int returnedFd, int timeoutMs) override;
};

// Ctrl+C as a key string, for KeysBesideCall.
inline const std::string CtrlC = "\x03";

// The key string of an extended key with this scan code.
std::string ExtendedKey(int scanCode);

// Row `row` of the screen as its 80 characters.
std::string ScreenRowText(int row);

}  // namespace sharelock::console
