// Two copies on one data file, end to end: what one copy's record lock and
// sharing mode let the other do.

#include <signal.h>

#include <string>

#include "tests/e2e/sharelock_copy.h"

using namespace sharelock::test_support;

namespace {

// Gives a text the 50 bytes of one record: "one" gets 47 blanks, and anything longer than 50 would
// be cut.
std::string Blanked(std::string text) {
  text.resize(50, ' ');
  return text;
}

class TwoCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three records, 150 bytes in all. The copies are already running by now, which is fine
    // because they open the file only when a test tells them to.
    folder.Put("DATA.DAT", Blanked("one") + Blanked("two") + Blanked("three"));
    ASSERT_TRUE(a.Started());
    ASSERT_TRUE(b.Started());
  }

  // Declared before the copies so that it is destroyed after them: the folder outlives both
  // programs working in it.
  DataFolder folder;
  SharelockCopy a{"A", folder};
  SharelockCopy b{"B", folder};
};

TEST_F(TwoCopies, ALockedRecordIsTheHoldersAloneUntilItIsUnlocked) {
  ASSERT_TRUE(a.Opens("data.dat", "e", "s"));
  ASSERT_TRUE(b.Opens("data.dat", "e", "s"));
  ASSERT_TRUE(a.Locks(2));

  b.StartRead("2");
  EXPECT_EQ(b.Error(), 70);
  b.StartWrite("2", "from B");
  EXPECT_EQ(b.Error(), 70);
  // The lock covers record 2 alone, so its neighbours on both sides stay open to B.
  EXPECT_EQ(b.Reads(1), Blanked("one"));
  EXPECT_EQ(b.Reads(3), Blanked("three"));
  EXPECT_TRUE(b.Writes(3, "B was here"));

  EXPECT_EQ(a.Reads(2), Blanked("two"));
  EXPECT_TRUE(a.Writes(2, "A holds it"));
  EXPECT_EQ(a.Reads(3), Blanked("B was here"));

  ASSERT_TRUE(a.Unlocks());
  EXPECT_EQ(b.Reads(2), Blanked("A holds it"));
  EXPECT_TRUE(b.Writes(2, "now B"));
  // Checks the file itself, so a write that only looked right on the screen would fail here.
  EXPECT_EQ(folder.Bytes("DATA.DAT"), Blanked("one") + Blanked("now B") + Blanked("B was here"));
}

TEST_F(TwoCopies, ARefusedLockStaysRecordedAndCanNeverBeUnlocked) {
  ASSERT_TRUE(a.Opens("data.dat", "e", "s"));
  ASSERT_TRUE(b.Opens("data.dat", "e", "s"));
  ASSERT_TRUE(a.Locks(2));

  b.StartLock("2");
  EXPECT_EQ(b.Error(), 70);
  // The status row names record 2 although the lock was refused.
  EXPECT_TRUE(b.ShowsStatus(3, "Locked Record Number:  2"));
  // No record number is typed: the box comes straight after the menu key.
  b.Type("l");
  EXPECT_EQ(b.BoxText(), "Record Number 2 Is Already Locked");
  b.Type("u");
  EXPECT_EQ(b.Error(), 70);

  ASSERT_TRUE(a.Unlocks());
  // A's lock is gone now, yet B's unlock still gets 70, as B never held a lock on these bytes.
  b.Type("u");
  EXPECT_EQ(b.Error(), 70);
  EXPECT_TRUE(b.ShowsStatus(3, "Locked Record Number:  2"));
  // The record is free again for everyone, B included.
  EXPECT_EQ(b.Reads(2), Blanked("two"));
  EXPECT_TRUE(a.Locks(2));
}

TEST_F(TwoCopies, TheAlreadyLockedBoxHandsItsKeyToTheMenu) {
  ASSERT_TRUE(a.Opens("data.dat", "e", "s"));
  ASSERT_TRUE(a.Locks(1));
  a.Type("l");
  ASSERT_TRUE(a.Terminal.WaitForRow(13, "Record Number 1 Is Already Locked"));
  a.Type("u");  // dismisses the box and runs Unlock
  EXPECT_TRUE(a.ShowsStatus(3, "Locked Record Number: None"));
  EXPECT_TRUE(b.Opens("data.dat", "e", "s"));
  // B can lock record 1 only if A's unlock reached the file and did not merely change A's status
  // row.
  EXPECT_TRUE(b.Locks(1));
}

TEST_F(TwoCopies, AnOpenDenyingReadAndWriteKeepsEveryOtherOpenOut) {
  ASSERT_TRUE(a.Opens("data.dat", "e", "e"));
  // All 12 pairs of access and lock letters are tried, even those that deny nothing themselves.
  for (const std::string access : {"r", "w", "e"}) {
    for (const std::string lock : {"r", "w", "e", "s"}) {
      SCOPED_TRACE(access + lock);
      b.StartOpen("data.dat", access, lock);
      EXPECT_EQ(b.Error(), 70);
    }
  }
  EXPECT_TRUE(b.ShowsStatus(1, "No File Is Open"));
  ASSERT_TRUE(a.Closes());
  EXPECT_TRUE(b.Opens("data.dat", "r", "s"));
}

TEST_F(TwoCopies, AKilledHoldersFileAndLockAreFreeAtOnce) {
  ASSERT_TRUE(a.Opens("data.dat", "e", "e"));
  ASSERT_TRUE(a.Locks(2));
  b.StartOpen("data.dat", "e", "e");
  // Proves that A really keeps B out, so that the success below can be put down to the kill.
  ASSERT_EQ(b.Error(), 70);

  a.Terminal.Signal(SIGKILL);
  // Waiting for the exit comes first: until the process is gone, its locks may still stand. The
  // status is 128 + 9 = 137.
  ASSERT_EQ(a.Terminal.WaitForExit(), 128 + SIGKILL);
  EXPECT_TRUE(b.Opens("data.dat", "e", "e"));
  EXPECT_TRUE(b.Locks(2));
  EXPECT_EQ(b.Reads(2), Blanked("two"));
}

}  // namespace
