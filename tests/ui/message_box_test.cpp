// The message box: its frame and colours, the screen beneath put back as
// raw cells, the cursor and colours back, the key left pending.

#include "ui/message_box.h"

#include <string>

#include "core/program_state.h"
#include "platform/console/console.h"
#include "tests/support/program/core_fixture.h"
#include "ui/colour_attributes.h"

using namespace sharelock::core;
using namespace sharelock::ui;
using namespace sharelock::console;
using namespace sharelock::test_support;

namespace {

class MessageBoxTest : public CoreTest {
 protected:
  // Rows 12 to 14 filled with varied characters and colours.
  static void FillBoxRows() {
    for (int row = 12; row <= 14; ++row) {
      for (int column = 1; column <= 80; ++column) {
        SetTextAttribute((row * 80 + column) % 256);
        MoveCursor(row, column);
        Print(std::string(1, static_cast<char>('A' + (row + column) % 26)));
      }
    }
  }

  static std::string Cells(int first, int last) {
    return ReadVideoMemory(ColourVideoSegment, (first - 1) * VideoBytesPerRow,
                           (last - first + 1) * VideoBytesPerRow);
  }
};

TEST_F(MessageBoxTest, DrawsTheFrameInBoxColoursWhileWaiting) {
  MoveCursor(5, 58);
  SetCursorVisible(true);
  SetTextAttribute(23);
  ClearScreen();
  MoveCursor(5, 58);
  EXPECT_THROW(MessageBox(12, 5, " Error # : 70"), KeysExhausted);  // waits for a key
  EXPECT_EQ(Rows(12, 14),
            "    \xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb\n"
            "    \xba Error # : 70\xba\n"
            "    \xc8\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbc\n");
  for (int column = 5; column <= 19; ++column) {
    EXPECT_EQ(CellAt(13, column).Attribute, BoxAttribute) << column;
  }
  EXPECT_EQ(CellAt(13, 20).Attribute, 23);
  // The cursor waits at the caller's place, as visible as it was.
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 58);
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(State.VideoSegment, ColourVideoSegment);
}

TEST_F(MessageBoxTest, PutsEverythingBackAndLeavesTheKeyPending) {
  FillBoxRows();
  const std::string before = Cells(11, 15);
  SetTextAttribute(158);  // blinking
  MoveCursor(3, 40);
  SetCursorVisible(false);
  Keys({"Q"});

  MessageBox(12, 5, "Record Number 9999 Is Already Locked");

  EXPECT_EQ(Console.Memory.Presents, 0);  // the pending key ended the wait at once
  EXPECT_EQ(Cells(11, 15), before);
  EXPECT_EQ(CurrentAttribute(), 158);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 40);
  EXPECT_FALSE(CursorVisible());
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyNoWait(), "Q");
}

TEST_F(MessageBoxTest, EmptyTextGivesTheCornersAndSidesOnly) {
  EXPECT_THROW(MessageBox(12, 5, ""), KeysExhausted);
  EXPECT_EQ(Rows(12, 14), "    \xc9\xbb\n    \xba\xba\n    \xc8\xbc\n");
}

TEST_F(MessageBoxTest, MonochromeDisplayUsesItsSegmentForTheWholeRun) {
  Console.Memory.Mode = MonochromeVideoMode;
  StartConsole(Console);
  FillBoxRows();
  const std::string before = ReadVideoMemory(MonochromeVideoSegment, 11 * 160, 480);
  Keys({"x"});
  MessageBox(12, 5, " Must be Numeric");
  EXPECT_EQ(State.VideoSegment, MonochromeVideoSegment);
  EXPECT_EQ(ReadVideoMemory(MonochromeVideoSegment, 11 * 160, 480), before);

  // Probed once: a later box keeps the first answer.
  Console.Memory.Mode = ColourVideoMode;
  MessageBox(12, 5, " Must be Numeric");
  EXPECT_EQ(State.VideoSegment, MonochromeVideoSegment);
}

}  // namespace
