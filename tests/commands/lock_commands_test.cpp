/*
 * Drives the lock, unlock and close commands with scripted keys, comparing the number in
 * State.LockedRecord with the lock really held on the file. A second open of the same file probes
 * that lock, since its read of a record locked elsewhere raises 70. The number and the lock can
 * part: a refused lock or a close leaves the number set with no lock of this open behind it.
 */
#include "commands/lock_commands.h"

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

using LockCommandsTest = CommandTest;

// Both opens are live at once, so the second needs a file number of its own.
constexpr int OtherOpen = DataFileNumber + 1;

// Another open of the data file, as a second copy would have it.
void OpenOther() {
  OpenRecordFile("DATA.DAT", OtherOpen, RecordLength, FileAccess::ReadWrite, FileDeny::None);
}

// Gives 0 when the read goes through and 70 when another open holds the record.
int OtherReadError(int record) {
  return ErrorOf([record] {
    std::string buffer(RecordLength, '\0');
    ReadRecord(OtherOpen, record, buffer);
  });
}

TEST_F(LockCommandsTest, WithNoFileOpenLockRefusesAndConsumesTheKey) {
  RunUntilWaiting(LockCommand);
  EXPECT_EQ(Rows(12, 14), Box(" You must have a file OPEN first"));
  ClearScreen();
  Keys({"u"});
  Run(LockCommand);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(State.LockedRecord, 0);
}

TEST_F(LockCommandsTest, LockHoldsExactlyTheRecordAndUnlockReleasesIt) {
  OpenDataFile("e", "s");
  OpenOther();
  Keys({" 3 ", Enter});
  Run(LockCommand);
  EXPECT_EQ(Rows(10, 10), "     Lock What Record Number? 3\n");
  EXPECT_EQ(State.LockedRecord, 3);
  EXPECT_EQ(OtherReadError(3), 70);
  EXPECT_EQ(OtherReadError(2), 0);
  EXPECT_EQ(OtherReadError(4), 0);
  std::string buffer(RecordLength, '\0');
  ReadRecord(DataFileNumber, 3, buffer);  // the holder is free

  Run(UnlockCommand);
  EXPECT_EQ(State.LockedRecord, 0);
  EXPECT_EQ(OtherReadError(3), 0);
}

TEST_F(LockCommandsTest, WithARecordRecordedLockShowsItAndLeavesTheKeyForTheMenu) {
  OpenDataFile("e", "s");
  Keys({"17", Enter});
  Run(LockCommand);
  ClearScreen();
  RunUntilWaiting(LockCommand);
  // Rows 10 and 11 stay empty: with a number recorded, the command shows the box without prompting
  // for an entry.
  EXPECT_EQ(Rows(10, 14), "\n\n" + Box("Record Number 17 Is Already Locked"));
  ClearScreen();
  Keys({"U"});
  Run([] {
    LockCommand();
    EXPECT_EQ(ReadKeyNoWait(), "U");
  });
  EXPECT_EQ(Rows(12, 14), "\n\n\n");
  EXPECT_EQ(State.LockedRecord, 17);
}

TEST_F(LockCommandsTest, AnEntryWithAnythingButDigitsAndBlanksIsNotNumeric) {
  OpenDataFile("e", "s");
  Keys({"4a", Enter});
  RunUntilWaiting(LockCommand);
  EXPECT_EQ(Rows(12, 14), Box(" Must be Numeric"));
  ClearScreen();
  Keys({"4a", Enter, "k"});
  Run(LockCommand);
  EXPECT_EQ(State.LockedRecord, 0);
  EXPECT_FALSE(KeyAvailable());
}

TEST_F(LockCommandsTest, RecordZeroIsRefusedAndNothingIsRecorded) {
  OpenDataFile("e", "s");
  // An empty entry counts as zero, so these three fail alike with 5.
  for (const std::string entry : {"", "0", "0000"}) {
    SCOPED_TRACE(entry);
    Keys({entry, Enter});
    EXPECT_EQ(ErrorOf(LockCommand), 5);
    EXPECT_EQ(State.LockedRecord, 0);
  }
}

TEST_F(LockCommandsTest, ARefusedLockLeavesTheNumberRecordedForTheRestOfTheRun) {
  OpenDataFile("e", "s");
  OpenOther();
  LockRecord(OtherOpen, 2);
  Keys({"2", Enter});
  EXPECT_EQ(ErrorOf(LockCommand), 70);
  EXPECT_EQ(State.LockedRecord, 2);
  UnlockRecord(OtherOpen, 2);
  // The other open has let go, but this one never held record 2, so the unlock is refused as well
  // and the number stays.
  EXPECT_EQ(ErrorOf(UnlockCommand), 70);
  EXPECT_EQ(State.LockedRecord, 2);
}

TEST_F(LockCommandsTest, UnlockWithNothingRecordedRefusesAndConsumesTheKey) {
  RunUntilWaiting(UnlockCommand);
  EXPECT_EQ(Rows(12, 14), Box(" No Record To Unlock"));
  ClearScreen();
  Keys({"l"});
  Run(UnlockCommand);
  EXPECT_FALSE(KeyAvailable());
}

TEST_F(LockCommandsTest, CloseLeavesTheRecordedNumberAndUnlockThenFindsNoFile) {
  OpenDataFile("e", "s");
  Keys({"5", Enter});
  Run(LockCommand);
  Run(CloseCommand);
  EXPECT_EQ(State.FileOpen, False);
  EXPECT_EQ(State.LockedRecord, 5);
  // The recorded number takes UnlockCommand past its refusal box, and the closed file number then
  // raises 52.
  EXPECT_EQ(ErrorOf(UnlockCommand), 52);
  EXPECT_EQ(State.LockedRecord, 5);

  // The close released the lock; a new open never locked the record.
  OpenOther();
  EXPECT_EQ(OtherReadError(5), 0);
  OpenDataFile("e", "s");
  EXPECT_EQ(ErrorOf(UnlockCommand), 70);
  EXPECT_EQ(State.LockedRecord, 5);
}

TEST_F(LockCommandsTest, CloseWithNoFileOpenDoesNothing) {
  Run(CloseCommand);
  Run(CloseCommand);
  EXPECT_EQ(State.FileOpen, False);
  EXPECT_EQ(Rows(1, 25), std::string(25, '\n'));
}

TEST_F(LockCommandsTest, CtrlZInTheEntryRecordsNothingAndOtherKeysStartTheFieldAgain) {
  OpenDataFile("e", "s");
  Keys({"3", CtrlZ});
  Run(LockCommand);
  EXPECT_EQ(State.LockedRecord, 0);
  // Esc ends the pass and the next one inserts at the first position, so 1 lands before 3 and
  // gives 13.
  Keys({"3", Esc, "1", Enter});
  Run(LockCommand);
  EXPECT_EQ(State.LockedRecord, 13);
}

}  // namespace
