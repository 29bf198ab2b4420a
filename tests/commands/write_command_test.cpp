/*
 * Drives WriteCommand from the record number and data fields to the confirmation, then checks the
 * file's bytes. The entry is evaluated as a number and rounded to a record, and the data field
 * goes out as a full 50-byte record. A refused or abandoned write must leave the file as it was.
 */
#include "commands/write_command.h"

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

using WriteCommandTest = CommandTest;

// One record as written: 4 letters and 46 blanks.
const std::string Data = "data" + std::string(46, ' ');

TEST_F(WriteCommandTest, WithNoFileOpenItBeepsRefusesAndConsumesTheKey) {
  RunUntilWaiting(WriteCommand);
  EXPECT_EQ(Console.Bells, 1);
  EXPECT_EQ(Rows(12, 14), Box(" No File Open"));
  ClearScreen();
  Keys({"w"});
  Run(WriteCommand);
  EXPECT_FALSE(KeyAvailable());
}

TEST_F(WriteCommandTest, WritesRecordThreeOfAnEmptyFileAndConfirms) {
  OpenDataFile("e", "s");
  Keys({"3", Enter, "data", Enter, "k"});
  Run(WriteCommand);
  EXPECT_EQ(Rows(10, 12),
            "    Enter Record Number To Write3\n"
            "    Datadata\n"
            "    Record Number 3 added to file\n");
  const std::string file = FileBytes("DATA.DAT");
  // Record 3 starts at offset 100, so writing it alone grows the empty file to 150 bytes.
  ASSERT_EQ(file.size(), 150u);
  EXPECT_EQ(file.substr(100), Data);
}

// The record-number entry, the record it writes (0: none) and the number in
// the confirmation, or the error it raises.
struct RecordNumberCase {
  std::string Entry;
  int Record;
  // The number as printed, before rounding: entry 1.5 writes record 2 but confirms " 1.5".
  std::string Confirmed;
  int Error;
};

// Halves round to the even number, so 1.5 and 2.5 both give 2, while .5 gives 0 and raises 63. E
// and D mark exponents, &H hexadecimal and a bare & octal: &17 is 8 + 7 = 15. Text that is no
// number counts as zero, and values too large raise 6.
const std::vector<RecordNumberCase> RecordNumbers = {
    {" 5 ", 5, " 5", 0},     {"1.5", 2, " 1.5", 0},   {"2.5", 2, " 2.5", 0}, {".5", 0, "", 63},
    {"1E2", 100, " 100", 0}, {"1D2", 100, " 100", 0}, {"&HF", 15, " 15", 0}, {"&17", 15, " 15", 0},
    {"A", 0, "", 63},        {"", 0, "", 63},         {"-1", 0, "", 63},     {"0", 0, "", 63},
    {"3E9", 0, "", 6},       {"9E9", 0, "", 6},
};

TEST_F(WriteCommandTest, TheRecordNumberIsTheEntryAsANumberRounded) {
  for (const RecordNumberCase& number : RecordNumbers) {
    SCOPED_TRACE("entry \"" + number.Entry + "\"");
    PutFileBytes("DATA.DAT", "");
    OpenDataFile("e", "s");
    Keys({number.Entry, Enter, "data", Enter, "k"});
    EXPECT_EQ(ErrorOf(WriteCommand), number.Error);
    const std::string file = FileBytes("DATA.DAT");
    if (number.Record == 0) {
      EXPECT_EQ(file, "");
      EXPECT_EQ(Rows(12, 12), "\n");
      EXPECT_EQ(Console.Keys.size(), 1u);  // no key awaited
      // A leftover k would go into the next case's number field.
      Console.Keys.clear();
    } else {
      ASSERT_EQ(file.size(), number.Record * 50u);
      EXPECT_EQ(file.substr((number.Record - 1) * 50), Data);
      EXPECT_EQ(Rows(12, 12), "    Record Number" + number.Confirmed + " added to file\n");
    }
    CloseRecordFile(DataFileNumber);
    State.FileOpen = False;
  }
}

TEST_F(WriteCommandTest, TheRecordIsTheWholeFieldBlanksIncluded) {
  OpenDataFile("w", "s");
  // The second Enter ends an untouched data field, which is written as 50 blanks.
  Keys({"1", Enter, Enter, "k"});
  Run(WriteCommand);
  // After 49 x one position is left: y fills it and z then overwrites it.
  Keys({"2", Enter, std::string(49, 'x'), "yz", Enter, "k"});
  Run(WriteCommand);
  EXPECT_EQ(FileBytes("DATA.DAT"), std::string(50, ' ') + std::string(49, 'x') + "z");
}

TEST_F(WriteCommandTest, CtrlZInEitherFieldWritesNothingAndOtherKeysStartTheFieldAgain) {
  OpenDataFile("e", "s");
  Keys({"1", CtrlZ});
  Run(WriteCommand);
  Keys({"1", Enter, "data", CtrlZ});
  Run(WriteCommand);
  EXPECT_EQ(FileBytes("DATA.DAT"), "");
  EXPECT_EQ(Rows(12, 12), "\n");

  Keys({"2", Esc, "1", Enter, "ta", Up, "da", Enter, "k"});
  Run(WriteCommand);
  EXPECT_EQ(State.WriteRecordText, "12 ");
  // The restarted fields read 12 and data, and record 12 starts at 11 * 50 = 550.
  EXPECT_EQ(FileBytes("DATA.DAT").substr(550), Data);
}

TEST_F(WriteCommandTest, AWriteThroughAReadOnlyOpenIsRefused) {
  PutFileBytes("DATA.DAT", "before");
  OpenDataFile("r", "s");
  Keys({"1", Enter, "data", Enter, "k"});
  EXPECT_EQ(ErrorOf(WriteCommand), 75);
  EXPECT_EQ(FileBytes("DATA.DAT"), "before");
  // The data reaches the buffer before the write is refused.
  EXPECT_EQ(State.RecordBuffer, Data);
}

}  // namespace
