// A command whose file-service call does not return for a while, as one
// meets a file server that stopped answering: the copy says on row 24 that
// it waits and for how long, gives the row back once the call returns, and
// can be left meanwhile. The writes are held at link time (held_write.cpp)
// while a file exists.

#include "platform/console/server_wait.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/write_command.h"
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
  // has been seen, which `seen` gets to look at.
  void HoldTheNextWrite(const std::function<void()>& seen) {
    std::ofstream{hold};
    Console.OnPresent = [this, seen] {
      if (ScreenRowText(ServerWaitRow).starts_with(WaitingText) && FileExists(hold)) {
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

}  // namespace
