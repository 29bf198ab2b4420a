// Record locks between copies in different processes: exclusive over exactly
// one record, mandatory for the other copies' reads and writes, free for
// the holder, and gone with the holder's open however it ends.

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/common/child_copy.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

constexpr int LockViolation = 70;
// A full record of 50 bytes: record 2 covers bytes 50 to 99.
const std::string Record(50, 'h');

// Two copies with the same file open. The folder is declared before path, which is built from it,
// and before the copies, so it is destroyed after them.
class RecordLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both opens deny nothing, so any refusal in these tests comes from a record lock and not from
    // the sharing mode.
    ASSERT_EQ(holder.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
    ASSERT_EQ(other.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
    for (int record = 1; record <= 3; ++record) ASSERT_EQ(holder.Write(record, Record), 0);
  }

  TempFolder folder;
  const std::string path = folder.PathOf("locks.dat");
  ChildCopy holder;
  ChildCopy other;
};

TEST_F(RecordLocks, ALockedRecordRefusesTheOtherCopyAndOnlyThatRecord) {
  ASSERT_EQ(holder.Lock(2), 0);
  EXPECT_EQ(other.Lock(2), LockViolation);
  EXPECT_EQ(other.Read(2), LockViolation);
  EXPECT_EQ(other.Write(2, "x"), LockViolation);
  // Records 1 and 3 touch the locked one on either side, so a lock one byte too long or misplaced
  // would show here.
  for (const int neighbour : {1, 3}) {
    EXPECT_EQ(other.Read(neighbour), 0);
    EXPECT_EQ(other.Write(neighbour, "neighbour"), 0);
    EXPECT_EQ(other.Lock(neighbour), 0);
  }
}

TEST_F(RecordLocks, TheHolderReadsAndWritesItsRecordFreely) {
  ASSERT_EQ(holder.Lock(2), 0);
  EXPECT_EQ(holder.Write(2, "mine"), 0);
  std::string bytes;
  EXPECT_EQ(holder.Read(2, &bytes), 0);
  // A short write is filled with blanks to the record's length: 4 bytes and 46 blanks make 50.
  EXPECT_EQ(bytes, "mine" + std::string(46, ' '));
  ASSERT_EQ(holder.Unlock(2), 0);
  EXPECT_EQ(other.Read(2, &bytes), 0);
  EXPECT_EQ(bytes, "mine" + std::string(46, ' '));
}

// The kernel joins one owner's neighbouring locks into one; they must still
// come off one record at a time.
TEST_F(RecordLocks, NeighbouringLocksOfOneCopyComeOffOneAtATime) {
  ASSERT_EQ(holder.Lock(1), 0);
  ASSERT_EQ(holder.Lock(2), 0);
  ASSERT_EQ(holder.Unlock(1), 0);
  EXPECT_EQ(other.Lock(1), 0);
  EXPECT_EQ(other.Read(2), LockViolation);
  EXPECT_EQ(holder.Write(2, "still mine"), 0);
  // Record 1 now belongs to the other copy, so its former holder is refused like anyone else.
  EXPECT_EQ(holder.Write(1, "x"), LockViolation);
}

// Record 1000 would start at byte 49950, far past the 150 bytes written. Neither the lock nor the
// refused write makes the file longer.
TEST_F(RecordLocks, ARecordPastTheEndCanBeLockedAndStaysLocked) {
  ASSERT_EQ(holder.Lock(1000), 0);
  EXPECT_EQ(other.Lock(1000), LockViolation);
  EXPECT_EQ(other.Write(1000, "x"), LockViolation);
  EXPECT_EQ(FileBytes(path).size(), 150u);
}

TEST_F(RecordLocks, OwnOverlapsAndUnlocksOfRangesNotLockedAreRefused) {
  ASSERT_EQ(holder.Lock(2), 0);
  // The kernel lets an owner lock its own range again, so this refusal cannot come from a conflict
  // between owners.
  EXPECT_EQ(holder.Lock(2), LockViolation);
  EXPECT_EQ(holder.Unlock(3), LockViolation);
  EXPECT_EQ(other.Unlock(2), LockViolation);
  // The refused requests changed nothing: the lock is still there, once.
  EXPECT_EQ(other.Read(2), LockViolation);
  EXPECT_EQ(holder.Unlock(2), 0);
  EXPECT_EQ(holder.Unlock(2), LockViolation);
  EXPECT_EQ(other.Read(2), 0);
}

TEST_F(RecordLocks, AfterCloseTheLockIsGoneAndANewOpenCannotUnlockIt) {
  ASSERT_EQ(holder.Lock(2), 0);
  ASSERT_EQ(holder.Close(), 0);
  // With no file open the error is 52; after the new open below it is LockViolation, because that
  // open holds no lock of its own.
  EXPECT_EQ(holder.Unlock(2), 52);
  EXPECT_EQ(other.Lock(2), 0);
  ASSERT_EQ(other.Unlock(2), 0);
  ASSERT_EQ(holder.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  EXPECT_EQ(holder.Unlock(2), LockViolation);
}

// One way for the holder to go, run on the copy while it has its record locked.
struct Ending {
  const char* Name;
  std::function<void(ChildCopy&)> End;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.Name; }

class LockEndsWithTheHolder : public ::testing::TestWithParam<Ending> {};

TEST_P(LockEndsWithTheHolder, WhateverWayItEnds) {
  TempFolder folder;
  const std::string path = folder.PathOf("locks.dat");
  ChildCopy other;
  {
    ChildCopy holder;
    ASSERT_EQ(holder.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
    ASSERT_EQ(holder.Lock(4), 0);
    ASSERT_EQ(other.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
    // Shows that the lock was held, so that the success after the ending means something.
    ASSERT_EQ(other.Lock(4), LockViolation);
    GetParam().End(holder);
    // Checked inside the block, before the holder is destroyed, so only the ending itself can have
    // freed the lock.
    EXPECT_EQ(other.Lock(4), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, LockEndsWithTheHolder,
                         ::testing::Values(Ending{"Closed", [](ChildCopy& copy) { copy.Close(); }},
                                           Ending{"Killed", [](ChildCopy& copy) { copy.Kill(); }},
                                           Ending{"Crashed",
                                                  [](ChildCopy& copy) { copy.Crash(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
