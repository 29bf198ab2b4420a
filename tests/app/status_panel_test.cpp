// The three status rows, drawn over whatever the rows held.

#include "app/status_panel.h"

#include <string>

#include "core/program_state.h"
#include "platform/console/console.h"
#include "tests/support/program/core_fixture.h"
#include "tests/support/program/fake_shared_file.h"

using namespace sharelock::core;
using namespace sharelock::app;
using namespace sharelock::console;
using namespace sharelock::test_support;

namespace {

using StatusPanelTest = CoreTest;

// Fills in State and the fake sharing answer by hand, draws the panel and reads the rows back. The
// panel prints over rows 1 to 3 and leaves the cursor at the start of row 4. It clears nothing
// itself, so a test that draws more than once clears the screen in between.
TEST_F(StatusPanelTest, NoFileOpen) {
  State.AccessChoice = "R";  // letters of an earlier open are not shown
  State.LockChoice = "S";
  ShowStatusPanel();
  EXPECT_EQ(Rows(1, 4),
            "No File Is Open\n"
            "SHARE is Installed  Copy=\n"
            "Locked Record Number: None\n"
            "\n");
  EXPECT_EQ(ScreenRowText(1).substr(0, 17), "No File Is Open  ");
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(StatusPanelTest, FileOpenWithTagAndRecord) {
  State.FileOpen = True;
  // The name is held padded to 30 characters, here 8 + 22, and the padding is cut off for display.
  State.FileName = "DATA.DAT" + std::string(22, ' ');
  State.AccessChoice = "R";
  State.LockChoice = "S";
  State.CopyTag = "A1";
  State.LockedRecord = 7;
  ShowStatusPanel();
  EXPECT_EQ(Rows(1, 3),
            "DATA.DAT Is Open  Access=R  Lock=S\n"
            "SHARE is Installed  Copy=A1\n"
            "Locked Record Number:  7\n");
}

TEST_F(StatusPanelTest, LettersEmptiedAfterAnErrorAndSupportAbsent) {
  FakeFiles.SharingInstalled = false;
  State.FileOpen = True;
  // Only the blanks at the end are cut; the two in front are shown.
  State.FileName = "  LEAD" + std::string(24, ' ');
  State.LockedRecord = 9999;
  ShowStatusPanel();
  EXPECT_EQ(Rows(1, 3),
            "  LEAD Is Open  Access=  Lock=\n"
            "SHARE is  NOT Installed  Copy=\n"
            "Locked Record Number:  9999\n");
}

TEST_F(StatusPanelTest, TwoCharacterLettersAndBlankName) {
  State.FileOpen = True;
  State.FileName = std::string(30, ' ');
  // The length is given because the zero byte would otherwise end the string.
  State.AccessChoice = std::string("\0O", 2);
  State.LockChoice = "\x1a";
  ShowStatusPanel();
  EXPECT_EQ(Rows(1, 1), " Is Open  Access=~O  Lock=\x1a\n");
}

TEST_F(StatusPanelTest, RowsAreNotBlankedFirst) {
  MoveCursor(1, 1);
  Print(std::string(60, 'x'));
  ShowStatusPanel();
  // The new text covers 17 of the 60 x's, which leaves 43.
  EXPECT_EQ(Rows(1, 1), "No File Is Open  " + std::string(43, 'x') + "\n");
}

TEST_F(StatusPanelTest, LongTagsWrapByThePrintRule) {
  // 55 characters still fit after "Copy=".
  State.CopyTag = std::string(55, 'T');
  ShowStatusPanel();
  // The text before the tag takes 25 columns, and 25 + 55 fills the row exactly.
  EXPECT_EQ(Rows(2, 3),
            "SHARE is Installed  Copy=" + std::string(55, 'T') + "\nLocked Record Number: None\n");

  // 56 to 80 start on row 3, under its own text.
  ClearScreen();
  // These 60 characters do not fit in the 55 columns left, so they start on row 3, where the 26
  // characters of the record line then cover all but 24 a's and the 10 b's.
  State.CopyTag = std::string(50, 'a') + std::string(10, 'b');
  ShowStatusPanel();
  EXPECT_EQ(Rows(2, 4),
            "SHARE is Installed  Copy=\n"
            "Locked Record Number: None" +
                std::string(24, 'a') + std::string(10, 'b') + "\n\n");

  // Past 80 they go on from "Copy=" into row 3.
  ClearScreen();
  FakeFiles.SharingInstalled = false;
  // At 90 characters the tag fits on no row and is not moved: 50 c's fill row 2 after its
  // 30-character text, and of the 40 d's on row 3 the record line covers 26.
  State.CopyTag = std::string(50, 'c') + std::string(40, 'd');
  ShowStatusPanel();
  EXPECT_EQ(Rows(2, 4), "SHARE is  NOT Installed  Copy=" + std::string(50, 'c') + "\n" +
                            "Locked Record Number: None" + std::string(14, 'd') + "\n\n");
}

}  // namespace
