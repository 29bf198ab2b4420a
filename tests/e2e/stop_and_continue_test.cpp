// A copy stopped from outside (kill -TSTP) and brought back with fg, as a
// job of a shell: the terminal is the user's while it is stopped, and the
// copy's screen, cursor and typed keys are all there when it comes back.

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/sharelock_copy.h"
#include "tests/support/terminal_session.h"

using namespace sharelock::test_support;

namespace {

constexpr const char* OpenPrompt = "    Enter File Name To Open";

TerminalOptions AsJob(const DataFolder& folder) {
  TerminalOptions options;
  options.JobControl = true;
  options.WorkingDirectory = folder.Path;
  return options;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(StopAndContinue, InAFieldEditEverythingComesBack) {
  DataFolder folder;
  TerminalSession copy(SharelockBinary(), {"A"}, AsJob(folder));
  ASSERT_TRUE(copy.WaitForRow(5, "(Q)uit")) << copy.Screen();
  copy.Type("o");
  copy.Type("ab");
  ASSERT_TRUE(copy.WaitFor([&] {
    return Trimmed(copy.Row(10)) == std::string(OpenPrompt) + " AB" &&
           copy.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE;
  })) << copy.Screen();
  ASSERT_TRUE(copy.WaitForQuiet());
  const std::string screen = copy.Screen();
  const int row = copy.CursorRow();
  const int column = copy.CursorColumn();

  // C is typed while the copy is held still, so that it still waits in the
  // terminal when the stop comes; the shell throws away whatever it finds
  // there once the copy has stopped.
  copy.Signal(SIGSTOP);
  ASSERT_TRUE(copy.WaitFor([&] { return copy.Stopped(); }));
  copy.Type("c");
  ASSERT_TRUE(copy.WaitFor([&] { return copy.InputQueued() == 1; }));
  copy.Signal(SIGCONT);
  copy.Signal(SIGTSTP);
  ASSERT_TRUE(copy.WaitFor([&] { return copy.Stopped(); }));
  ASSERT_TRUE(copy.WaitForQuiet());
  EXPECT_TRUE(SameModes(copy.Modes(), FreshTerminalModes()));
  EXPECT_FALSE(copy.AlternateScreen());
  EXPECT_TRUE(copy.CursorVisible());
  EXPECT_EQ(copy.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);  // the user's own again

  copy.ShowOnScreen("$ fg\r\n");
  copy.Foreground();
  ASSERT_TRUE(copy.WaitFor([&] {
    return copy.AlternateScreen() && Trimmed(copy.Row(10)) == std::string(OpenPrompt) + " ABC" &&
           copy.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE;
  })) << copy.Screen();
  ASSERT_TRUE(copy.WaitForQuiet());
  std::string expected = screen;
  const std::string field = std::string(OpenPrompt) + " AB";
  expected.replace(expected.find(field) + field.size(), 0, "C");
  EXPECT_EQ(copy.Screen(), expected);
  EXPECT_EQ(copy.CursorRow(), row);
  EXPECT_EQ(copy.CursorColumn(), column + 1);
  EXPECT_FALSE(SameModes(copy.Modes(), FreshTerminalModes()));

  // The copy goes on as before.
  copy.Type("d");
  EXPECT_TRUE(copy.WaitForRow(10, " ABCD"));
  copy.PressCtrl('z');
  EXPECT_TRUE(copy.WaitFor([&] { return Trimmed(copy.Row(10)).empty(); }));
  copy.Type("q");
  EXPECT_EQ(copy.WaitForExit(), 0);
  EXPECT_TRUE(SameModes(copy.Modes(), FreshTerminalModes()));
  EXPECT_FALSE(copy.AlternateScreen());
}

}  // namespace
