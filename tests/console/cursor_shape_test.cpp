/*
 * Checks how a PC cursor's start and stop scan lines become an underline or block cursor, and
 * which escape sequences a terminal gets for each, from its terminfo entry or else from its name.
 */
#include "platform/console/cursor_shape.h"

#include <gtest/gtest.h>

using namespace sharelock::console;

namespace {

TEST(CursorShape, ThinShapesAreUnderlinesThickerOnesBlocks) {
  struct Case {
    int Start;
    int Stop;
    CursorStyle Style;
  };
  // Two lines or fewer make an underline: 6 to 7 is two lines, while 3 to 7 is five and so a
  // block. A start below the stop, as in 7 to 0, also counts as a block.
  for (const Case& shape :
       {Case{6, 7, CursorStyle::Underline}, Case{11, 12, CursorStyle::Underline},
        Case{7, 7, CursorStyle::Underline}, Case{3, 7, CursorStyle::Block},
        Case{6, 12, CursorStyle::Block}, Case{0, 7, CursorStyle::Block},
        Case{7, 0, CursorStyle::Block}}) {
    EXPECT_EQ(CursorStyleOf(shape.Start, shape.Stop), shape.Style)
        << shape.Start << "," << shape.Stop;
  }
}

TEST(CursorShape, StartLineBitFiveHidesTheCursor) {
  // 32 is 1 << 5, the bit alone; 6 is an ordinary start line with that bit clear.
  EXPECT_TRUE(ShapeHidesCursor(32));
  EXPECT_FALSE(ShapeHidesCursor(6));
}

// Stands for a terminfo entry without a shape string, which leaves the decision to the terminal's
// name.
std::string NoSs(int) { return {}; }

TEST(CursorShape, TakesTheTerminfoEntrysOwnString) {
  const auto ss = [](int shape) { return "<" + std::to_string(shape) + ">"; };
  const CursorShapeSequences tmux = CursorShapeSequencesFor("tmux-256color", ss);
  EXPECT_EQ(tmux.Underline, "<4>");
  EXPECT_EQ(tmux.Block, "<2>");
  EXPECT_EQ(tmux.Default, "<0>");
}

TEST(CursorShape, FallsBackByTerminalName) {
  const CursorShapeSequences xterm = CursorShapeSequencesFor("xterm-mono", NoSs);
  EXPECT_EQ(xterm.Underline, "\x1b[4 q");
  EXPECT_EQ(xterm.Block, "\x1b[2 q");
  EXPECT_EQ(xterm.Default, "\x1b[0 q");
  const CursorShapeSequences linux = CursorShapeSequencesFor("linux", NoSs);
  // The Linux console has its own cursor sequence, with other numbers than the xterm one.
  EXPECT_EQ(linux.Underline, "\x1b[?2c");
  EXPECT_EQ(linux.Block, "\x1b[?8c");
  EXPECT_EQ(linux.Default, "\x1b[?0c");
  EXPECT_FALSE(CursorShapeSequencesFor("screen", NoSs).Available());
  EXPECT_FALSE(CursorShapeSequencesFor("vt100", NoSs).Available());
}

}  // namespace
