/*
 * Drives the program with scripted keys and looks at what it showed. SetUp clears the shared
 * state, Script fills the key queue, and one of the two run methods then carries the program to
 * its end or to the end of the script. Each keyboard poll on the way leaves a picture of the
 * screen, from which BoxesSeen later reads the boxes.
 */
#include "tests/support/program/core_fixture.h"

#include <new>

#include "app/command_loop.h"
#include "app/run_program.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/end_of_run.h"
#include "platform/run_error.h"
#include "tests/support/program/fake_shared_file.h"

using namespace sharelock::core;
using namespace sharelock::app;
using namespace sharelock::console;
using namespace sharelock;

namespace sharelock::test_support {

std::string WatchedConsole::PollKey() {
  // The picture is taken before anything can throw, and its count is the number of this poll;
  // counting starts at 1, so a setting of 0 matches no poll.
  ScreensAtPolls.push_back(ScreenText(1, ScreenRows));
  if (static_cast<int>(ScreensAtPolls.size()) == BreakAtPoll) RequestBreak(BreakExitStatus);
  if (static_cast<int>(ScreensAtPolls.size()) == FailAtPoll) RaiseError(57);
  if (static_cast<int>(ScreensAtPolls.size()) == OutOfMemoryAtPoll) throw std::bad_alloc();
  return Memory.PollKey();
}

void CoreTest::SetUp() {
  // FakeFiles is a global, so requests and unused failures of the previous test would otherwise
  // carry over.
  FakeFiles = FakeFileLayer{};
  Console.Memory.Keys.clear();
  Console.Memory.Bells = 0;
  Console.ScreensAtPolls.clear();
  Console.BreakAtPoll = 0;
  Console.FailAtPoll = 0;
  Console.OutOfMemoryAtPoll = 0;
  ResetProgramState();
  StartConsole(Console);
}

void CoreTest::Script(const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    // The zero byte must be inside the std::string, which takes an explicit length; a plain
    // literal would end before it. "ab" becomes two keys, an empty part none.
    if (!part.empty() && part[0] == '\0') {
      Console.Memory.Keys.push_back(part);
    } else {
      for (const char key : part) Console.Memory.Keys.emplace_back(1, key);
    }
  }
}

int CoreTest::RunFromRestart() {
  try {
    SetColours(StartForeground, StartBackground);
    Restart();
  } catch (const EndOfRun& end) {
    return end.ExitStatus;
  } catch (const KeysExhausted&) {
  }
  return -1;
}

int CoreTest::RunWhole(const std::string& tail) {
  try {
    return RunProgram(Console, tail);
  } catch (const KeysExhausted&) {
    return -1;
  }
}

std::vector<std::string> CoreTest::BoxesSeen() const {
  const char side = static_cast<char>(186);
  std::vector<std::string> boxes;
  std::string previous;
  for (const std::string& screen : Console.ScreensAtPolls) {
    std::size_t rowStart = 0;
    // Skipping twelve line ends leaves rowStart at the first character of row 13.
    for (int row = 1; row < 13; ++row) rowStart = screen.find('\n', rowStart) + 1;
    const std::string row13 = screen.substr(rowStart, screen.find('\n', rowStart) - rowStart);
    const auto left = row13.find(side);
    // Without a left side, left + 1 wraps to 0 and this search fails too, so a row without a frame
    // is no box.
    const auto right = row13.find(side, left + 1);
    if (right != std::string::npos && row13 != previous) {
      boxes.push_back(row13.substr(left + 1, right - left - 1));
    }
    // Kept for rows without a box as well: a box that stays over several polls counts once, but
    // one that closes and comes back counts again.
    previous = row13;
  }
  return boxes;
}

}  // namespace sharelock::test_support
