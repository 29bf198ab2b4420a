/*
 * Drives ReadCommand from the number entry to the record line and the keypress that ends it, on
 * files laid out beforehand. The entry picks a 50-byte record, whose bytes go to the screen
 * unchanged; bytes the file does not have appear as zero bytes, which Rows shows as ~. Entries
 * that are not numeric, name record zero or end in Ctrl+Z show no record line.
 */
#include "commands/read_command.h"

#include <string>
#include <vector>

#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/files/shared_file.h"
#include "tests/commands/command_fixture.h"

using namespace sharelock::core;
using namespace sharelock::commands;
using namespace sharelock::console;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

using ReadCommandTest = CommandTest;

// Pads to the 50-byte record length. The text must not be longer than 50, or the unsigned
// subtraction wraps to a huge count.
std::string Record(const std::string& text) { return text + std::string(50 - text.size(), ' '); }

TEST_F(ReadCommandTest, WithNoFileOpenItRefusesAndConsumesTheKey) {
  RunUntilWaiting(ReadCommand);
  EXPECT_EQ(Rows(12, 14), Box(" You must have a file OPEN first"));
  ClearScreen();
  Keys({"q"});
  Run(ReadCommand);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(Rows(10, 14), "\n\n\n\n\n");
}

// Entry, record line shown (empty: nothing read).
struct ReadCase {
  std::string Entry;
  std::string Line;
};

TEST_F(ReadCommandTest, ShowsTheRecordNamedByTheDigitsUpToTheFirstBlank) {
  std::string file = Record("first") + Record("second");
  // Filler up to 11 * 50 = 550 bytes, so the text added next is record 12.
  file.resize(11 * 50, 'x');
  file += Record("twelfth");
  PutFileBytes("DATA.DAT", file);
  // Leading blanks are skipped and the digits end at the next blank, so " 1 2" names record 1. The
  // heading shows the number without its leading zeros.
  const std::vector<ReadCase> cases = {
      {"2", "    Record # 2=" + Record("second")},
      {" 1 2", "    Record # 1=" + Record("first")},
      {"0012", "    Record # 12=" + Record("twelfth")},
  };
  OpenDataFile("r", "s");
  for (const ReadCase& read : cases) {
    SCOPED_TRACE(read.Entry);
    ClearScreen();
    Keys({read.Entry, Enter, "k"});
    Run(ReadCommand);
    std::string line = read.Line;
    // Rows cuts trailing blanks, so the expected line must lose the record's padding too.
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(Rows(10, 12), "     What Record Number?" + read.Entry + "\n" + line + "\n\n");
    EXPECT_EQ(CursorRow(), 12);
    EXPECT_EQ(CursorColumn(), 1);
  }
}

TEST_F(ReadCommandTest, ARecordPastTheEndShowsZeroBytesAndACutRecordEndsInThem) {
  PutFileBytes("DATA.DAT", Record("one") + "half");
  OpenDataFile("e", "s");
  Keys({"3", Enter, "k"});
  Run(ReadCommand);
  EXPECT_EQ(Rows(11, 11), "    Record # 3=" + std::string(50, '~') + "\n");
  ClearScreen();
  Keys({"2", Enter, "k"});
  Run(ReadCommand);
  EXPECT_EQ(Rows(11, 11), "    Record # 2=half" + std::string(46, '~') + "\n");
}

TEST_F(ReadCommandTest, ControlBytesInARecordAreShownAsCells) {
  // A terminal would act on these bytes by clearing, retitling, ringing or moving the cursor; here
  // they must fill cells.
  std::string record = "\x1b[2J\x1b]0;title\x07\r\n\t\x08\x7f\xff";
  record.resize(50, '\x01');
  PutFileBytes("DATA.DAT", record);
  OpenDataFile("r", "s");
  Keys({"1", Enter, "k"});
  Run(ReadCommand);
  for (int i = 0; i < 50; ++i) {
    // The heading takes 15 columns, so the record starts at 16. The cast keeps \xff at 255 where
    // char is signed.
    EXPECT_EQ(CellAt(11, 16 + i).Character, static_cast<unsigned char>(record[i])) << i;
  }
  EXPECT_EQ(Rows(10, 10), "     What Record Number?1\n");
  EXPECT_EQ(Rows(12, 25), std::string(14, '\n'));
}

TEST_F(ReadCommandTest, AnEntryWithAnythingButDigitsAndBlanksIsNotNumeric) {
  OpenDataFile("r", "s");
  for (const std::string entry : {"-1", "1.", "1a", "+2"}) {
    SCOPED_TRACE(entry);
    ClearScreen();
    Keys({entry, Enter});
    // Stops at the wait for a key, with the box still up; the second run supplies that key and
    // finds the box gone.
    RunUntilWaiting(ReadCommand);
    EXPECT_EQ(Rows(12, 14), Box(" Must be Numeric"));
    ClearScreen();
    Keys({entry, Enter, "k"});
    Run(ReadCommand);
    EXPECT_EQ(Rows(11, 14), "\n\n\n\n");
  }
}

TEST_F(ReadCommandTest, RefusedReadsRaiseTheirNumbersAndShowNothing) {
  const std::vector<std::pair<std::string, int>> zeroEntries = {{"", 63}, {"0", 63}, {"  00", 63}};
  OpenDataFile("r", "s");
  for (const auto& [entry, number] : zeroEntries) {
    SCOPED_TRACE(entry);
    Keys({entry, Enter});
    EXPECT_EQ(ErrorOf(ReadCommand), number);
    EXPECT_TRUE(Console.Keys.empty());
    EXPECT_EQ(Rows(11, 11), "\n");
  }
  CloseRecordFile(DataFileNumber);
  State.FileOpen = False;
  OpenDataFile("w", "s");
  Keys({"1", Enter, "k"});
  EXPECT_EQ(ErrorOf(ReadCommand), 75);
  EXPECT_EQ(Rows(11, 11), "\n");
  // The k is still queued, because the error came before the command waited for a key.
  EXPECT_EQ(Console.Keys.size(), 1u);
}

TEST_F(ReadCommandTest, CtrlZAbandonsAndOtherEndingKeysStartTheFieldAgain) {
  OpenDataFile("r", "s");
  Keys({"12", CtrlZ});
  Run(ReadCommand);
  EXPECT_EQ(Rows(11, 11), "\n");
  Keys({"2", Esc, "1", Enter, "k"});
  Run(ReadCommand);
  EXPECT_EQ(State.RecordText, "12  ");
  EXPECT_EQ(Rows(11, 11), "    Record # 12=" + std::string(50, '~') + "\n");
}

}  // namespace
