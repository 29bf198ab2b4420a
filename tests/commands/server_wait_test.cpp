// A command whose file-service call does not return for a while, as one
// meets a file server that stopped answering: the copy says on row 24 that
// it waits and for how long, gives the row back once the call returns, and
// can be left meanwhile. The writes are held at link time (held_write.cpp)
// while a file exists.

#include "platform/console/server_wait.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/command_loop.h"
#include "commands/write_command.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/end_of_run.h"
#include "tests/commands/command_fixture.h"

using namespace sharelock::commands;
using namespace sharelock::console;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

const std::string WaitingText = "Waiting for the file server: ";

class ServerWait : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    hold = std::filesystem::current_path() / "hold";
    setenv("SHARELOCK_HOLD_WRITES", hold.c_str(), 1);
    OpenDataFile("e", "s");
  }
  void TearDown() override {
    unsetenv("SHARELOCK_HOLD_WRITES");
    CommandTest::TearDown();
  }

  // The next write holds until the first screen that shows the waiting row
  // once every key typed beside it is taken has been seen, which `seen`
  // gets to look at.
  void HoldTheNextWrite(const std::function<void()>& seen) {
    std::ofstream{hold};
    Console.OnPresent = [this, seen] {
      if (ScreenRowText(ServerWaitRow).starts_with(WaitingText) && FileExists(hold) &&
          Console.KeysBesideCall.empty()) {
        waitingRow = ScreenRowText(ServerWaitRow);
        seen();
        std::filesystem::remove(hold);
      }
    };
  }

  std::string hold;
  std::string waitingRow;
};

TEST_F(ServerWait, TheWaitShowsOnRow24UntilTheCallReturnsAndTheCommandGoesOn) {
  const std::string before = ScreenRowText(ServerWaitRow);
  HoldTheNextWrite([] {});
  Keys({"1", Enter, "held", Enter});
  RunUntilWaiting(WriteCommand);

  EXPECT_EQ(waitingRow, (ServerWaitText(1) + std::string(80, ' ')).substr(0, 80));
  EXPECT_EQ(ScreenRowText(ServerWaitRow), before);
  EXPECT_NE(Rows(10, 14).find("Record Number 1 added to file"), std::string::npos);
  EXPECT_EQ(FileBytes("DATA.DAT"), "held" + std::string(46, ' '));
}

// In memory the process cannot end beside the call: the break is taken as
// soon as the call is back, before the command shows anything more.
TEST_F(ServerWait, CtrlBreakWhileWaitingEndsTheRunOnceTheCallIsBack) {
  HoldTheNextWrite([] { RequestBreak(130); });
  Keys({"1", Enter, "held", Enter});
  try {
    WriteCommand();
    ADD_FAILURE() << "the run went on";
  } catch (const EndOfRun& end) {
    EXPECT_EQ(end.ExitStatus, 130);
  }
  EXPECT_FALSE(waitingRow.empty());
  EXPECT_EQ(Rows(10, 14).find("added"), std::string::npos);
}

// Q or Ctrl+C typed while the call waits ends the copy: Q as Quit does (its
// line, the cursor below it, the beep; status 0), Ctrl+C with 130 and
// neither. In memory the process cannot end beside the call: the run ends
// once the call is back, before the command shows anything more.
TEST_F(ServerWait, QOrCtrlCTypedDuringTheWaitEndsTheCopy) {
  app::QuitAlsoBesideCalls();
  const struct {
    std::string key;
    int status;
    bool quits;
  } cases[] = {{"q", 0, true}, {"Q", 0, true}, {CtrlC, 130, false}};
  int record = 0;
  for (const auto& [key, status, quits] : cases) {
    SCOPED_TRACE(key == CtrlC ? "Ctrl+C" : key);
    ClearScreen();
    Console.Bells = 0;
    Console.Keys.clear();  // a Q typed beside the call stays among them
    std::string screen;
    int cursorRow = 0;
    HoldTheNextWrite([&] {
      screen = Rows(1, ScreenRows);
      cursorRow = CursorRow();
    });
    Console.KeysBesideCall = {key};
    Keys({std::to_string(++record), Enter, "held", Enter});
    try {
      WriteCommand();
      ADD_FAILURE() << "the run went on";
    } catch (const EndOfRun& end) {
      EXPECT_EQ(end.ExitStatus, status);
    }
    EXPECT_NE(screen.find(ServerWaitText(1)), std::string::npos) << screen;
    EXPECT_EQ(screen.find("END OF JOB") != std::string::npos, quits) << screen;
    EXPECT_EQ(Rows(core::EndLineRow, core::EndLineRow), quits ? "END OF JOB\n" : "\n");
    if (quits) {
      EXPECT_EQ(cursorRow, core::EndLineRow + 1);
    }
    EXPECT_EQ(Console.Bells, quits ? 1 : 0);
    EXPECT_EQ(Rows(10, 14).find("added"), std::string::npos);
  }
}

// Other keys typed meanwhile wait for the program, in their order, once the
// call is back.
TEST_F(ServerWait, OtherKeysTypedDuringTheWaitAreReadOnceTheCallIsBack) {
  std::deque<std::string> keysAtTheEnd;
  HoldTheNextWrite([&] { keysAtTheEnd = Console.Keys; });
  Console.KeysBesideCall = {"r", "x"};
  Keys({"1", Enter, "held", Enter});
  WriteCommand();

  EXPECT_EQ(keysAtTheEnd, (std::deque<std::string>{"r", "x"}));
  EXPECT_NE(Rows(10, 14).find("Record Number 1 added to file"), std::string::npos);
  EXPECT_EQ(core::State.AnyKey, "r");
  EXPECT_EQ(Console.Keys, std::deque<std::string>{"x"});
  EXPECT_EQ(Console.Bells, 0);
}

}  // namespace
