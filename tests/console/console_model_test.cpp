// The console model on the in-memory device.

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/console/memory_console.h"
#include "platform/end_of_run.h"
#include "platform/run_error.h"
#include "tests/support/common/raised_error.h"

using namespace sharelock::console;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

// Starts the console on a new in-memory device for each test. The console functions take no device
// argument and work on the one last started, so it has to be started before they are called.
// TearDown runs before the member is destroyed, so the console is stopped while its device still
// exists.
class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override { StartConsole(device_); }
  void TearDown() override { StopConsole(); }

  // Tests queue keys here and read back the counts of bells and presents.
  MemoryConsole device_;
};

std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

TEST_F(ConsoleModel, StartsBlankInAttributeSevenWithTheCursorHidden) {
  EXPECT_EQ(ScreenRowText(1), Blanks(80));
  EXPECT_EQ(CellAt(25, 80).Attribute, 7);
  EXPECT_EQ(CurrentAttribute(), 7);
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleModel, PrintWritesBytesRawInTheCurrentAttribute) {
  SetColours(14, 1);
  MoveCursor(3, 5);
  // The zero byte is added as a string of its own. The nine bytes take columns 5 to 13, control
  // codes included, which leaves the cursor at 14.
  Print(std::string("a\r\n\x07\x1b[0m", 8) + std::string(1, '\0'));
  EXPECT_EQ(ScreenRowText(3).substr(4, 9),
            std::string("a\r\n\x07\x1b[0m", 8) + std::string(1, '\0'));
  EXPECT_EQ(CellAt(3, 5).Attribute, 0x1E);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 14);
}

TEST_F(ConsoleModel, TextThatFitsInALineButNotInTheRestStartsOnTheNextRow) {
  // Columns 75 to 80 hold six characters, too few for these ten, so the whole text moves down and
  // row 2 stays blank.
  MoveCursor(2, 75);
  Print("0123456789");
  EXPECT_EQ(ScreenRowText(2), Blanks(80));
  EXPECT_EQ(ScreenRowText(3).substr(0, 10), "0123456789");
  EXPECT_EQ(CursorColumn(), 11);
}

TEST_F(ConsoleModel, TextLongerThanALineWrapsWhereItStands) {
  MoveCursor(2, 75);
  // Too long for any single row, so it is split: 6 on row 2, 80 on row 3 and 4 on row 4.
  const std::string text(90, 'x');
  Print(text);
  EXPECT_EQ(ScreenRowText(2), Blanks(74) + std::string(6, 'x'));
  EXPECT_EQ(ScreenRowText(3), std::string(80, 'x'));
  EXPECT_EQ(ScreenRowText(4), std::string(4, 'x') + Blanks(76));
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 5);
}

TEST_F(ConsoleModel, AFullLastColumnMovesTheCursorToTheNextRow) {
  // Ten characters from column 71 end exactly in column 80.
  MoveCursor(5, 71);
  Print("0123456789");
  EXPECT_EQ(ScreenRowText(5).substr(70), "0123456789");
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleModel, PastRowTwentyFiveTheScreenScrollsUpInTheCurrentAttribute) {
  MoveCursor(1, 1);
  Print("top");
  MoveCursor(25, 1);
  Print("bottom");
  // New colours just before the scroll tell the fresh row, 0x42, from the moved one, which keeps
  // 7.
  SetColours(2, 4);
  NewLine();
  EXPECT_EQ(ScreenRowText(1), Blanks(80));
  EXPECT_EQ(ScreenRowText(24).substr(0, 6), "bottom");
  EXPECT_EQ(ScreenRowText(25), Blanks(80));
  EXPECT_EQ(CellAt(25, 1).Attribute, 0x42);
  EXPECT_EQ(CellAt(24, 1).Attribute, 7);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleModel, ClearBlanksEveryCellInTheCurrentAttributeAndHomesTheCursor) {
  Print("text");
  SetColours(7, 1);
  // Away from the corner, so that both the homing and the clearing above the cursor show.
  MoveCursor(12, 40);
  ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(ScreenRowText(row), Blanks(80));
    EXPECT_EQ(CellAt(row, 80).Attribute, 0x17);
  }
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleModel, PositionsOffTheScreenAreErrorFive) {
  // Each pair lies outside the 25 rows or the 80 columns.
  for (const auto& [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, 5}}) {
    EXPECT_EQ(ErrorOf([row = row, column = column] { MoveCursor(row, column); }), 5)
        << row << "," << column;
  }
  EXPECT_EQ(ErrorOf([] { MoveCursorToRow(26); }), 5);
  EXPECT_EQ(ErrorOf([] { MoveCursorToColumn(81); }), 5);
  EXPECT_EQ(ErrorOf([] { MoveCursor(25, 80); }), 0);
  // Changes the column alone; the row stays 25 from the move before.
  EXPECT_EQ(ErrorOf([] { MoveCursorToColumn(7); }), 0);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 7);
}

TEST_F(ConsoleModel, SetColoursFormsTheAttributeAndRefusesOtherValues) {
  struct Case {
    int Foreground;
    int Background;
    int Attribute;
  };
  // The low four bits are the foreground, the next three the background, and a foreground of 16 or
  // more sets the top bit. A background above 7 loses its high bit: 14 on 9 becomes 14 on 1, or
  // 0x1E, and 31 on 15 gives 0x80 + 0x70 + 0x0F = 0xFF.
  for (const Case& colours : {Case{7, 1, 0x17}, Case{15, 4, 0x4F}, Case{0, 7, 0x70},
                              Case{16, 0, 0x80}, Case{31, 15, 0xFF}, Case{14, 9, 0x1E}}) {
    SetColours(colours.Foreground, colours.Background);
    EXPECT_EQ(CurrentAttribute(), colours.Attribute)
        << colours.Foreground << " on " << colours.Background;
  }
  for (const auto& [foreground, background] : {std::pair{32, 0}, {-1, 0}, {0, 16}, {0, -1}}) {
    EXPECT_EQ(ErrorOf([foreground = foreground, background = background] {
                SetColours(foreground, background);
              }),
              5);
  }
  EXPECT_EQ(CurrentAttribute(), 0x1E);  // the last good one stands
}

TEST_F(ConsoleModel, VideoMemoryHoldsEachCellAsCharacterThenAttribute) {
  SetColours(7, 1);
  MoveCursor(2, 3);
  Print("AB");
  // A row is 80 cells of two bytes, so row 2, column 3 is at 160 + 4 = 164.
  const int offset = (2 - 1) * 160 + (3 - 1) * 2;
  // The literal is split because B is a hex digit and would otherwise be read as part of the \x17
  // escape.
  EXPECT_EQ(ReadVideoMemory(ColourVideoSegment, offset, 4),
            "A\x17"
            "B\x17");
  WriteVideoMemory(ColourVideoSegment, offset, std::string("\xdb\x4f", 2));
  EXPECT_EQ(CellAt(2, 3).Character, 0xDB);
  EXPECT_EQ(CellAt(2, 3).Attribute, 0x4F);
  // On a colour device the monochrome segment reads as zero bytes.
  EXPECT_EQ(ReadVideoMemory(MonochromeVideoSegment, offset, 2), std::string(2, '\0'));
}

TEST_F(ConsoleModel, ThreeRowsOfVideoMemoryGoBackExactly) {
  for (int column = 1; column <= 80; ++column) {
    MoveCursor(12, column);
    SetColours(column % 32, column % 8);
    // Characters 151 to 230 in changing colours make neighbouring cells differ, so a shifted or
    // swapped byte would show.
    Print(std::string(1, static_cast<char>(column + 150)));
  }
  // Row 12 starts at 11 * 160 = 1760, and 480 bytes cover rows 12 to 14.
  const int offset = 11 * 160;
  const std::string saved = ReadVideoMemory(ColourVideoSegment, offset, 480);
  ASSERT_EQ(saved.size(), 480u);
  ClearScreen();
  WriteVideoMemory(ColourVideoSegment, offset, saved);
  EXPECT_EQ(ReadVideoMemory(ColourVideoSegment, offset, 480), saved);
}

TEST_F(ConsoleModel, AMonochromeDeviceIsModeSevenAtB000) {
  MemoryConsole monochrome;
  monochrome.Mode = MonochromeVideoMode;
  StartConsole(monochrome);
  EXPECT_EQ(BiosVideoMode(), 7);
  Print("M");
  EXPECT_EQ(ReadVideoMemory(MonochromeVideoSegment, 0, 1), "M");
  EXPECT_EQ(ReadVideoMemory(ColourVideoSegment, 0, 1), std::string(1, '\0'));
  int start = 0;
  int stop = 0;
  BiosCursorShape(start, stop);
  EXPECT_EQ(start, 11);
  EXPECT_EQ(stop, 12);
  // The local device is about to go out of scope, so the console is stopped first. TearDown then
  // stops it a second time.
  StopConsole();
}

TEST_F(ConsoleModel, CursorShapeValuesAboveThirtyTwoAreIgnored) {
  SetCursorShape(0, 7);
  SetCursorShape(33, 7);
  // One bad value drops the whole call: the start line stays 0 although 6 alone would be accepted.
  SetCursorShape(6, 40);
  int start = -1;
  int stop = -1;
  BiosCursorShape(start, stop);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(stop, 7);
  // 32 is the highest value taken.
  SetCursorShape(32, 32);
  BiosCursorShape(start, stop);
  EXPECT_EQ(start, 32);
}

TEST_F(ConsoleModel, UpperCaseTakesAsciiAndTheSevenAccentedLetters) {
  EXPECT_EQ(UpperCase("abc xyz{}`@"), "ABC XYZ{}`@");
  // The bytes pair off in order: \x84 becomes \x8e, and the last, \x87, becomes \x80.
  EXPECT_EQ(UpperCase("\x84\x94\x81\x82\xa4\x86\x87"), "\x8e\x99\x9a\x90\xa5\x8f\x80");
  EXPECT_EQ(UpperCase("\x83\x85\xa0\xe1"), "\x83\x85\xa0\xe1");  // others stay
  EXPECT_EQ(UpperCase(ExtendedKey('o')), ExtendedKey('O'));      // a scan code too
}

TEST_F(ConsoleModel, KeysArePendingUntilRead) {
  device_.Keys = {"a", ExtendedKey(72), ExtendedKey(79)};
  EXPECT_TRUE(KeyAvailable());
  // Asked twice, because asking must not take the key.
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyNoWait(), "a");
  EXPECT_EQ(ReadKeyNoWait(), ExtendedKey(72));
  EXPECT_EQ(ReadOneKey(), std::string(1, '\0'));  // the scan code dropped
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(ReadKeyNoWait(), "");
}

TEST_F(ConsoleModel, ABreakEndsTheRunAtTheNextPrintOrKeyOperation) {
  RequestBreak(130);
  // Moving the cursor and setting colours go through with the break pending; Print is the first
  // call to act on it.
  MoveCursor(3, 3);
  SetColours(1, 2);
  try {
    Print("x");
    FAIL() << "the run went on";
  } catch (const EndOfRun& end) {
    EXPECT_EQ(end.ExitStatus, 130);
  }
  // The break was taken before the character reached its cell.
  EXPECT_EQ(CellAt(3, 3).Character, ' ');
  // Even with a key waiting, KeyAvailable ends the run instead of answering.
  device_.Keys = {"a"};
  RequestBreak(143);
  EXPECT_THROW(KeyAvailable(), EndOfRun);
}

TEST_F(ConsoleModel, BeepPresentsTheScreenAndRingsOnce) {
  Beep();
  EXPECT_EQ(device_.Bells, 1);
  EXPECT_GE(device_.Presents, 1);
}

TEST_F(ConsoleModel, CommandTailLosesItsLeadingBlanks) {
  // The trailing blank must survive; blanks are cut at the front alone.
  SetCommandTail("   copy a ");
  EXPECT_EQ(CommandTail(), "copy a ");
  SetCommandTail("   ");
  EXPECT_EQ(CommandTail(), "");
}

}  // namespace
