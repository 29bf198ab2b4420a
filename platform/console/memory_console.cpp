/*
 * Plays scripted keys to the console and counts its presents, bells and releases, with no terminal
 * behind it. PollKey and WaitForInput work on one queue, which WaitBesideCall feeds from a second
 * script, one key at each wait.
 */
#include "platform/console/memory_console.h"

#include <csignal>

#include "platform/console/console.h"
#include "platform/console/key_decoder.h"

namespace sharelock::console {

int MemoryConsole::VideoMode() { return Mode; }

void MemoryConsole::Present() {
  ++Presents;
  if (OnPresent) OnPresent();
}

std::string MemoryConsole::PollKey() {
  if (Keys.empty()) return {};
  std::string key = Keys.front();
  Keys.pop_front();
  return key;
}

void MemoryConsole::WaitForInput() {
  if (Keys.empty()) throw KeysExhausted{};
}

void MemoryConsole::Bell() { ++Bells; }

void MemoryConsole::Release() { ++Releases; }

// On the watching thread, while the program's thread is in the call and
// touches neither script.
ConsoleDevice::BesideCall MemoryConsole::WaitBesideCall(int returnedFd, int timeoutMs) {
  if (KeysBesideCall.empty()) return ConsoleDevice::WaitBesideCall(returnedFd, timeoutMs);
  const std::string key = KeysBesideCall.front();
  KeysBesideCall.pop_front();
  if (key == CtrlC) {
    // TimedOut sends the watcher round its loop again, where it finds this break; SIGINT is 2, so
    // the status is 130.
    RequestBreak(128 + SIGINT);
    return BesideCall::TimedOut;
  }
  Keys.push_back(key);
  // The whole queue is searched, so a Q that was already pending before the call counts too, and
  // it stays queued.
  for (const std::string& pending : Keys) {
    if (pending == "Q" || pending == "q") return BesideCall::QuitKey;
  }
  return BesideCall::TimedOut;
}

std::string ExtendedKey(int scanCode) {
  return ExtendedKeyString(static_cast<unsigned char>(scanCode));
}

std::string ScreenRowText(int row) {
  std::string text;
  for (int column = 1; column <= ScreenColumns; ++column) {
    text += static_cast<char>(CellAt(row, column).Character);
  }
  return text;
}

}  // namespace sharelock::console
