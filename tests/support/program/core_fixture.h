#pragma once

// The core against the in-memory console and the fake file layer.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/console/console_device.h"
#include "platform/console/memory_console.h"
#include "tests/support/program/screen_text.h"

namespace sharelock::test_support {

inline const std::string Enter = "\r";
inline const std::string CtrlZ = "\x1a";
inline constexpr int BreakExitStatus = 130;

// The memory console, also keeping the screen as it stood at every keyboard
// poll, so that a test sees boxes that a scripted key dismissed at once; a
// Ctrl+Break pressed at the poll numbered BreakAtPoll (1 for the first); and
// the keyboard failing with error 57 at the poll numbered FailAtPoll; and
// memory running out at the poll numbered OutOfMemoryAtPoll.
struct WatchedConsole final : sharelock::console::ConsoleDevice {
  sharelock::console::MemoryConsole Memory;
  std::vector<std::string> ScreensAtPolls;
  int BreakAtPoll = 0;
  int FailAtPoll = 0;
  int OutOfMemoryAtPoll = 0;

  int VideoMode() override { return Memory.VideoMode(); }
  void Present() override { Memory.Present(); }
  std::string PollKey() override;
  void WaitForInput() override { Memory.WaitForInput(); }
  void Bell() override { Memory.Bell(); }
  void Release() override { Memory.Release(); }
};

class CoreTest : public ::testing::Test {
 protected:
  // Fresh program state, console, keyboard script and file layer.
  void SetUp() override;

  // Scripts keys: an extended key string (character 0 first) is one key,
  // any other string one key per character.
  void Keys(std::initializer_list<std::string> parts) { Script(parts); }
  void Script(const std::vector<std::string>& parts);

  // Runs from the restart point, in the start-up colours, on the state the
  // test set up; the exit
  // status, or -1 when the script ran dry while the program waited.
  int RunFromRestart();

  // The whole program with this command tail, as RunProgram does it.
  int RunWhole(const std::string& tail);

  static std::string Rows(int first, int last) { return ScreenText(first, last); }

  // The text between the frame's side lines of every box seen at a poll,
  // in order, each once.
  std::vector<std::string> BoxesSeen() const;

  int Bells() const { return Console.Memory.Bells; }

  WatchedConsole Console;
};

}  // namespace sharelock::test_support
