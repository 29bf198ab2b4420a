/*
 * Runs commands inside the test process, against a console held in memory and real files in a
 * temporary folder. A test queues keys, runs a command, then compares the screen rows or the bytes
 * on disk. The working folder and the program state belong to the whole process, so SetUp sets
 * them afresh for each test and TearDown closes the files and goes back to the earlier folder
 * before letting the temporary one go.
 */
#include "tests/commands/command_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/open_command.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/files/shared_file.h"
#include "platform/run_error.h"

using namespace sharelock::core;
using namespace sharelock::commands;
using namespace sharelock::console;
using namespace sharelock::files;
using namespace sharelock;
using namespace sharelock::test_support;

void CommandTest::SetUp() {
  PreviousFolder = std::filesystem::current_path();
  Folder = Made.emplace().Path();
  std::filesystem::current_path(Folder);
  StartConsole(Console);
  ResetProgramState();
  SetColours(StartForeground, StartBackground);
  ClearScreen();
}

void CommandTest::TearDown() {
  CloseAllFiles();
  StopConsole();
  std::filesystem::current_path(PreviousFolder);
  Made.reset();
}

void CommandTest::Keys(std::initializer_list<std::string> parts) {
  for (const std::string& part : parts) {
    // The zero and the code after it must stay together as one key.
    if (!part.empty() && part[0] == '\0') {
      Console.Keys.push_back(part);
      continue;
    }
    for (const char c : part) Console.Keys.emplace_back(1, c);
  }
}

void CommandTest::Run(const Command& command) {
  try {
    command();
  } catch (const RunError& error) {
    // FAIL leaves only Run: the check for unread keys is skipped, but the calling test goes on.
    FAIL() << "raised error " << error.Number;
  } catch (const KeysExhausted&) {
    FAIL() << "waited for a key beyond the script";
  }
  EXPECT_TRUE(Console.Keys.empty()) << Console.Keys.size() << " scripted keys left unread";
}

void CommandTest::RunUntilWaiting(const Command& command) {
  EXPECT_THROW(command(), KeysExhausted);
}

std::string CommandTest::Rows(int first, int last) {
  std::string picture;
  for (int row = first; row <= last; ++row) {
    std::string text = ScreenRowText(row);
    // On a blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    for (char& c : text) {
      if (c == '\0') c = '~';
    }
    picture += text + "\n";
  }
  return picture;
}

std::string CommandTest::Box(const std::string& text) {
  const std::string line(text.size(), '\xcd');
  return "    \xc9" + line + "\xbb\n    \xba" + text + "\xba\n    \xc8" + line + "\xbc\n";
}

void CommandTest::OpenDataFile(const std::string& access, const std::string& lock) {
  Keys({"data.dat", Enter, access, lock});
  Run(OpenCommand);
  ASSERT_EQ(State.FileOpen, True);
  // Later calls of Rows then show only what the next command draws.
  ClearScreen();
}

std::string CommandTest::FileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void CommandTest::PutFileBytes(const std::string& name, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a command opens the file.
  std::ofstream(name, std::ios::binary) << bytes;
}

bool CommandTest::FileExists(const std::string& name) { return std::filesystem::exists(name); }
