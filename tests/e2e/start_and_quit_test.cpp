// The program's first screen, a menu key, and the ways out, in a terminal
// with colours and in terminals without (the monochrome display), which
// NO_COLOR asks for too.

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/terminal_session.h"

using namespace sharelock::test_support;

namespace {

// These 56 cells are followed by one blank and then the cursor, so a waiting copy has its cursor
// in column 58, and an echoed key lands there too.
constexpr const char* MenuLine = "    (O)pen,(R)ead,(W)rite,(L)ock,(U)nlock,(C)lose,(Q)uit";

struct Kind {
  const char* Term;
  const char* NoColor;  // the value of NO_COLOR
  // The expected result, not an input: an xterm-256color terminal shows colour with NO_COLOR empty
  // and none with it set to 1.
  bool Colour;
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter as text in failure
// messages instead of as raw bytes.
void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.Term << " NO_COLOR=" << kind.NoColor;
}

// On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased
// and an empty string comes back.
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class StartAndQuit : public ::testing::TestWithParam<Kind> {
 protected:
  // The first screen is whole once the cursor waits after the menu; the
  // menu's row may come before the rest of it does.
  void SetUp() override {
    // A fatal failure here keeps the test body from running against a half-drawn screen.
    ASSERT_TRUE(copy.WaitFor([&] {
      return copy.Row(5).find("(Q)uit") != std::string::npos && copy.CursorRow() == 5 &&
             copy.CursorColumn() == 58;
    })) << copy.Screen();
  }

  // Static because it runs while the member `copy` is being initialised; GetParam is static as
  // well and already holds the current case.
  static TerminalOptions Options() {
    TerminalOptions options;
    options.Term = GetParam().Term;
    options.Environment = {std::string("NO_COLOR=") + GetParam().NoColor};
    return options;
  }

  // Modes, screen and cursor as a fresh terminal has them.
  void ExpectTerminalPutBack() {
    EXPECT_TRUE(SameModes(copy.Modes(), FreshTerminalModes()));
    EXPECT_FALSE(copy.AlternateScreen());
    EXPECT_TRUE(copy.CursorVisible());
  }

  // The program starts when the fixture is built, before SetUp. Its two arguments appear on row 2
  // joined by a blank and in upper case, as TAG ONE.
  TerminalSession copy{SharelockBinary(), {"tag", "one"}, Options()};
};

TEST_P(StartAndQuit, TheFirstScreen) {
  EXPECT_EQ(Trimmed(copy.Row(1)), "No File Is Open");
  EXPECT_EQ(Trimmed(copy.Row(2)), "SHARE is Installed  Copy=TAG ONE");
  EXPECT_EQ(Trimmed(copy.Row(3)), "Locked Record Number: None");
  EXPECT_EQ(Trimmed(copy.Row(4)), "");
  EXPECT_EQ(Trimmed(copy.Row(5)), MenuLine);
  for (int row = 6; row <= 24; ++row) EXPECT_EQ(Trimmed(copy.Row(row)), "") << row;
  EXPECT_EQ(copy.CursorRow(), 5);
  EXPECT_EQ(copy.CursorColumn(), 58);
  EXPECT_TRUE(copy.CursorVisible());
  // A text cell, a menu cell and the blank last cell of the screen: the blank one shows that the
  // colours fill the background and not just the text.
  for (const auto& [row, column] : {std::pair{1, 1}, {5, 10}, {24, 80}}) {
    const CellView cell = copy.Cell(row, column);
    if (GetParam().Colour) {
      EXPECT_EQ(cell.Foreground, 7) << row << "," << column;  // white
      EXPECT_EQ(cell.Background, 4) << row << "," << column;  // on blue
    } else {
      EXPECT_EQ(cell.Foreground, -1);
      EXPECT_EQ(cell.Background, -1);
      EXPECT_FALSE(cell.Reverse || cell.Underline);
    }
    EXPECT_FALSE(cell.Bold || cell.Blink);
  }
}

TEST_P(StartAndQuit, AMenuKeyIsEchoedUpperCase) {
  copy.Type("o");
  // The echo and the prompt sit on different rows and may arrive separately, so a single wait
  // demands both at once.
  EXPECT_TRUE(copy.WaitFor([&] {
    return Trimmed(copy.Row(5)) == std::string(MenuLine) + " O" &&
           Trimmed(copy.Row(10)) == "    Enter File Name To Open";
  })) << copy.Screen();
  copy.PressCtrl('z');
  EXPECT_TRUE(copy.WaitFor([&] {
    return Trimmed(copy.Row(5)) == MenuLine && Trimmed(copy.Row(10)).empty();
  })) << copy.Screen();
}

TEST_P(StartAndQuit, QuitEndsTheJobAndLeavesTheLastScreen) {
  copy.Type("q");
  // The screen checks below need the final output, so they depend on the program having ended.
  ASSERT_EQ(copy.WaitForExit(), 0);
  EXPECT_EQ(copy.Bells(), 1);
  ExpectTerminalPutBack();
  // The alternate screen is already left here, so these rows must stand on the normal screen.
  EXPECT_EQ(Trimmed(copy.Row(2)), "SHARE is Installed  Copy=TAG ONE");
  EXPECT_EQ(Trimmed(copy.Row(5)), std::string(MenuLine) + " Q");
  EXPECT_EQ(Trimmed(copy.Row(22)), "END OF JOB");
  EXPECT_GT(copy.CursorRow(), 22);  // where the shell's prompt comes
  EXPECT_EQ(copy.CursorColumn(), 1);
}

TEST_P(StartAndQuit, CtrlCEndsTheRunAtOnce) {
  copy.PressCtrl('c');
  // 128 plus the signal number is how a shell reports death by signal, here 130. No bell and no
  // END OF JOB tell this way out from Quit.
  EXPECT_EQ(copy.WaitForExit(), 128 + SIGINT);
  EXPECT_EQ(copy.Bells(), 0);
  ExpectTerminalPutBack();
  EXPECT_EQ(copy.Screen().find("END OF JOB"), std::string::npos);
}

TEST_P(StartAndQuit, SigtermEndsTheRunAsCtrlBreakDoes) {
  copy.Signal(SIGTERM);
  EXPECT_EQ(copy.WaitForExit(), 128 + SIGTERM);
  ExpectTerminalPutBack();
}

// Leak checking on for the sanitizer build: the refusal is all it says.
TEST(UnknownTerminal, IsRefusedWithExitOne) {
  // A plain TEST, since the fixture's SetUp would wait for a menu that this run never draws.
  TerminalOptions options;
  options.Term = "no-such-terminal";
  options.Environment = {"ASAN_OPTIONS=detect_leaks=1"};
  TerminalSession copy(SharelockBinary(), {"A"}, options);
  EXPECT_EQ(copy.WaitForExit(), 1);
  std::string said = copy.Screen();
  // Drops the empty rows below the message, so the comparison fails on any further line of output.
  said.erase(said.find_last_not_of('\n') + 1);
  EXPECT_EQ(said, "sharelock: unknown terminal type \"no-such-terminal\" (TERM)");
}

INSTANTIATE_TEST_SUITE_P(Terminals, StartAndQuit,
                         ::testing::Values(Kind{"xterm-256color", "", true},
                                           Kind{"xterm-256color", "1", false},
                                           Kind{"xterm-mono", "", false}, Kind{"vt100", "", false}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, hence no hyphens. The suffix keeps the two xterm-256color
                           // cases distinct, as names must be unique.
                           std::string name = info.param.Term;
                           std::erase(name, '-');
                           return name + (*info.param.NoColor != '\0' ? "NoColor" : "");
                         });

}  // namespace
