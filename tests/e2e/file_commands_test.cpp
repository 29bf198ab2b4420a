// One copy, end to end: the file commands as a tester meets them.

#include <string>
#include <vector>

#include "tests/e2e/sharelock_copy.h"

using namespace sharelock::test_support;

namespace {

std::string Blanked(std::string text) {
  text.resize(50, ' ');
  return text;
}

TEST(FileCommands, OpenCreatesTheFileAndItsRecordsGoInAndComeBack) {
  DataFolder folder;
  SharelockCopy copy("A", folder);
  ASSERT_TRUE(copy.Started());

  ASSERT_TRUE(copy.Opens("new.dat", "e", "s")) << copy.Terminal.Screen();
  EXPECT_EQ(folder.Bytes("NEW.DAT"), "");

  ASSERT_TRUE(copy.Writes(3, "record three")) << copy.Terminal.Screen();
  const std::string file = folder.Bytes("NEW.DAT");
  ASSERT_EQ(file.size(), 150u);
  EXPECT_EQ(file.substr(100), Blanked("record three"));

  EXPECT_EQ(copy.Reads(3), Blanked("record three"));
  EXPECT_EQ(copy.Reads(9), std::string(50, ' '));  // past the end: zero bytes, blank cells
  EXPECT_EQ(folder.Bytes("NEW.DAT"), file);
}

TEST(FileCommands, AReadOnlyOpenOfAMissingFileCreatesItEmpty) {
  DataFolder folder;
  SharelockCopy copy("A", folder);
  ASSERT_TRUE(copy.Started());
  ASSERT_TRUE(copy.Opens("ro.dat", "r", "w"));
  EXPECT_TRUE(folder.Has("RO.DAT"));
  EXPECT_EQ(folder.Bytes("RO.DAT"), "");
}

TEST(FileCommands, RefusalsShowTheirNumbersAndLeaveTheFileAlone) {
  DataFolder folder;
  const std::string contents = Blanked("one") + Blanked("two");
  folder.Put("DATA.DAT", contents);
  SharelockCopy copy("A", folder);
  ASSERT_TRUE(copy.Started());

  copy.Type("r");
  EXPECT_EQ(copy.BoxText(), " You must have a file OPEN first");
  copy.Type("l");
  EXPECT_EQ(copy.BoxText(), " You must have a file OPEN first");
  copy.Type("u");
  EXPECT_EQ(copy.BoxText(), " No Record To Unlock");
  copy.StartOpen("da*a.dat", "e", "s");
  EXPECT_EQ(copy.Error(), 64);
  copy.StartOpen("nowhere/data.dat", "e", "s");
  EXPECT_EQ(copy.Error(), 76);

  ASSERT_TRUE(copy.Opens("data.dat", "w", "s"));
  copy.StartRead("1");
  EXPECT_EQ(copy.Error(), 75);
  copy.StartOpen("data.dat", "e", "s");
  EXPECT_EQ(copy.Error(), 55);
  // The first open stands; the restart emptied the letters.
  EXPECT_TRUE(copy.ShowsStatus(1, "DATA.DAT Is Open  Access=  Lock="));
  copy.StartRead("1a");
  EXPECT_EQ(copy.BoxText(), " Must be Numeric");
  copy.StartLock("");
  EXPECT_EQ(copy.Error(), 5);
  copy.StartLock("-1");
  EXPECT_EQ(copy.BoxText(), " Must be Numeric");
  ASSERT_TRUE(copy.Closes());

  ASSERT_TRUE(copy.Opens("data.dat", "r", "s"));
  copy.StartWrite("1", "new");
  EXPECT_EQ(copy.Error(), 75);
  copy.StartRead("0");
  EXPECT_EQ(copy.Error(), 63);
  copy.StartWrite("", "new");
  EXPECT_EQ(copy.Error(), 63);
  ASSERT_TRUE(copy.Locks(1));
  ASSERT_TRUE(copy.Closes());
  copy.Type("u");
  EXPECT_EQ(copy.Error(), 52);
  EXPECT_TRUE(copy.ShowsStatus(3, "Locked Record Number:  1"));

  EXPECT_EQ(folder.Bytes("DATA.DAT"), contents);
}

TEST(FileCommands, WriteWithNoFileOpenBeepsAndRefuses) {
  DataFolder folder;
  SharelockCopy copy("A", folder);
  ASSERT_TRUE(copy.Started());
  copy.Type("w");
  EXPECT_EQ(copy.BoxText(), " No File Open");
  EXPECT_EQ(copy.Terminal.Bells(), 1);
}

TEST(FileCommands, ARecordOfEscapeSequencesAndControlBytesShowsAsGlyphsOnly) {
  DataFolder folder;
  // Sequences that would clear the screen, move the cursor and write, set the
  // title, switch screens and ring the bell, and the C1 introducer 0x9B.
  std::string record =
      "\x1b[2J\x1b[1;1HXX\x1b]0;pwned\x07\x1b[?1049h\x1bP1$r\x1b\\\x9b"
      "5A\r\n\t\x08\x7f\x01\x1f";
  record.resize(50, '\x0e');
  folder.Put("ESC.DAT", record);
  SharelockCopy copy("A", folder);
  ASSERT_TRUE(copy.Started());
  ASSERT_TRUE(copy.Opens("esc.dat", "r", "s"));

  copy.StartRead("1");
  ASSERT_TRUE(copy.Terminal.WaitForRow(11, "Record # 1=")) << copy.Terminal.Screen();
  copy.Terminal.WaitForQuiet();
  EXPECT_EQ(copy.Terminal.RowCp437(11).substr(15, 50), record);
  std::vector<std::string> expected(24);
  expected[0] = "ESC.DAT Is Open  Access=R  Lock=S";
  expected[1] = "SHARE is Installed  Copy=A";
  expected[2] = "Locked Record Number: None";
  expected[4] = "    (O)pen,(R)ead,(W)rite,(L)ock,(U)nlock,(C)lose,(Q)uit R";
  expected[9] = "     What Record Number?1";
  for (int row = 1; row <= 24; ++row) {
    if (row == 11) continue;
    std::string text = copy.Terminal.RowCp437(row);
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, expected[row - 1]) << "row " << row;
  }
  EXPECT_EQ(copy.Terminal.CursorRow(), 12);
  EXPECT_EQ(copy.Terminal.CursorColumn(), 1);
  EXPECT_EQ(copy.Terminal.Bells(), 0);
  EXPECT_EQ(copy.Terminal.Output().find("pwned\x07"), std::string::npos);
}

}  // namespace
