// The message box and the editor's cursor as a real terminal shows them.

#include <string>

#include "tests/e2e/sharelock_copy.h"

using namespace sharelock::test_support;

namespace {

// Columns 5 to 5 + width - 1 of a row, as code-page-437 bytes.
std::string Span(const TerminalSession& terminal, int row, int width) {
  return terminal.RowCp437(row).substr(4, width);
}

TEST(BoxOnTheTerminal, AnErrorBoxIsFramedBrightWhiteOnRedAndLeavesNoTrace) {
  DataFolder folder;
  SharelockCopy copy("A", folder);
  ASSERT_TRUE(copy.Started());
  const std::string before = copy.Terminal.Screen();

  copy.StartOpen("a?.dat", "e", "s");
  const std::string text = " Error # : 64";
  const int width = static_cast<int>(text.size()) + 2;
  ASSERT_TRUE(copy.Terminal.WaitFor([&] { return Span(copy.Terminal, 14, 1) == "\xc8"; }))
      << copy.Terminal.Screen();

  EXPECT_EQ(Span(copy.Terminal, 12, width), "\xc9" + std::string(text.size(), '\xcd') + "\xbb");
  EXPECT_EQ(Span(copy.Terminal, 13, width), "\xba" + text + "\xba");
  EXPECT_EQ(Span(copy.Terminal, 14, width), "\xc8" + std::string(text.size(), '\xcd') + "\xbc");
  for (int row = 12; row <= 14; ++row) {
    for (int column = 5; column < 5 + width; ++column) {
      const CellView cell = copy.Terminal.Cell(row, column);
      EXPECT_EQ(cell.Foreground, 15) << row << "," << column;
      EXPECT_EQ(cell.Background, 1) << row << "," << column;  // terminal red
    }
    EXPECT_EQ(copy.Terminal.Cell(row, 5 + width).Background, 4) << row;  // blue beyond it
  }
  // The cursor waits at the caller's place, not inside the box.
  EXPECT_EQ(copy.Terminal.CursorRow(), 12);
  EXPECT_EQ(copy.Terminal.CursorColumn(), 58);

  // The menu row is redrawn after the box is gone: wait for the whole
  // screen, not for a row that never changed.
  copy.Type("q");  // dismisses the box and is consumed: no quit
  EXPECT_TRUE(copy.Terminal.WaitFor([&] { return copy.Terminal.Screen() == before; }))
      << copy.Terminal.Screen();
  EXPECT_TRUE(copy.Terminal.Running());
}

TEST(CursorOnTheTerminal, InsSwitchesBetweenUnderlineAndBlockAndTheMenuGetsItsShapeBack) {
  DataFolder folder;
  SharelockCopy copy("A", folder);
  ASSERT_TRUE(copy.Started());
  TerminalSession& terminal = copy.Terminal;

  copy.Type("o");
  ASSERT_TRUE(terminal.WaitForRow(10, "Enter File Name To Open"));
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.CursorColumn() == 29; }));
  EXPECT_TRUE(
      terminal.WaitFor([&] { return terminal.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));

  terminal.Press(VTERM_KEY_INS);
  EXPECT_TRUE(
      terminal.WaitFor([&] { return terminal.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  copy.Type("ab");  // overwrite mode carries over to the next field
  copy.Enter();
  ASSERT_TRUE(terminal.WaitForRow(11, "Select Access"));
  copy.CtrlZ();
  ASSERT_TRUE(terminal.WaitForRow(5, "(O)pen"));

  copy.Type("o");
  ASSERT_TRUE(terminal.WaitForRow(10, "Enter File Name To Open"));
  EXPECT_TRUE(
      terminal.WaitFor([&] { return terminal.CursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  terminal.Press(VTERM_KEY_INS);
  EXPECT_TRUE(
      terminal.WaitFor([&] { return terminal.CursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  copy.CtrlZ();
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.CursorColumn() == 58; }));
  EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
}

}  // namespace
