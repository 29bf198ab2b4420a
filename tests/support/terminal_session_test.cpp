/*
 * Runs a demo program in real pseudo-terminals and checks what TerminalSession reports back:
 * screen rows, key handling, exit status and terminal modes. Each demo test waits for the title on
 * row 1 before it types or signals, so nothing reaches the program before its screen is up.
 */
#include "tests/support/terminal_session.h"

#include <gtest/gtest.h>

using namespace sharelock::test_support;

namespace {

const std::string Demo = CONSOLE_DEMO_BINARY;

TEST(TerminalSession, ShowsTheProgramsScreenAndTakesKeys) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(demo.WaitForRow(1, "console demo")) << demo.Screen();
  demo.Type("z");
  ASSERT_TRUE(demo.WaitForRow(2, "KEY 7A #1")) << demo.Screen();
  demo.Press(VTERM_KEY_UP);
  // Up shows as two bytes, 0 and hex 48 (72), but counts as one key, hence #2.
  ASSERT_TRUE(demo.WaitForRow(2, "KEY 00 48 #2")) << demo.Screen();
  demo.Type("q");
  EXPECT_EQ(demo.WaitForExit(), 0);
}

TEST(TerminalSession, RunsSeveralProgramsAtOnce) {
  TerminalSession first(Demo);
  TerminalSession second(Demo);
  ASSERT_TRUE(first.WaitForRow(1, "console demo"));
  ASSERT_TRUE(second.WaitForRow(1, "console demo"));
  second.Type("a");
  ASSERT_TRUE(second.WaitForRow(2, "KEY 61"));
  first.Type("b");
  ASSERT_TRUE(first.WaitForRow(2, "KEY 62"));
  EXPECT_EQ(second.Row(2).find("KEY 62"), std::string::npos);
  first.Type("q");
  second.Type("q");
  EXPECT_EQ(first.WaitForExit(), 0);
  EXPECT_EQ(second.WaitForExit(), 0);
}

TEST(TerminalSession, ReportsASignalAsStatus) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(demo.WaitForRow(1, "console demo"));
  demo.Signal(SIGKILL);
  // A killed program has no exit code of its own; SIGKILL is 9, so the status is 137.
  EXPECT_EQ(demo.WaitForExit(), 128 + SIGKILL);
}

TEST(TerminalSession, ModesAreTheTerminalsAsTheProgramLeftThem) {
  TerminalSession demo(Demo);
  ASSERT_TRUE(demo.WaitForRow(1, "console demo"));
  EXPECT_FALSE(SameModes(demo.Modes(), FreshTerminalModes()));  // raw while it runs
  demo.Signal(SIGKILL);
  ASSERT_EQ(demo.WaitForExit(), 128 + SIGKILL);
  EXPECT_FALSE(SameModes(demo.Modes(), FreshTerminalModes()));  // killed: nothing put back
}

TEST(TerminalSession, AMissingProgramExitsWith127) {
  TerminalSession missing("/nonexistent/program");
  // The status a shell gives for a command it cannot find.
  EXPECT_EQ(missing.WaitForExit(), 127);
}

}  // namespace
