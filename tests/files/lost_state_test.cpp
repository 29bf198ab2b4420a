// What a copy meets when the file system has lost its open or its locks
// behind its back, as a file server that restarts or cuts a workstation off
// does: here the loss is made by hand on a local file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/open_files.h"
#include "platform/files/shared_file.h"
#include "platform/run_error.h"
#include "tests/files/failing_transfers.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/raised_error.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

constexpr int HolderFile = 12;
constexpr int LockViolation = 70;
constexpr int LostHandle = 51;
constexpr int LostOpen = 57;
const std::string Record(50, 'r');

class LostState : public ::testing::Test {
 protected:
  void TearDown() override {
    FailTransfersOf(-1, 0);
    CloseAllFiles();
  }

  void OpenHolder() {
    OpenRecordFileAtPath(path, HolderFile, 50, FileAccess::ReadWrite, FileDeny::None);
  }
  int Descriptor() { return OpenedFile(HolderFile).File.Get(); }

  // The holder locks record 2 of two, and the server forgets that lock
  // (released behind the layer's back); where `taker` is given, another
  // copy then locks the record.
  void LoseTheHoldersLock(ChildCopy* taker) {
    PutFileBytes(path, Record + Record);
    OpenHolder();
    LockRecord(HolderFile, 2);
    struct flock forgotten {};
    forgotten.l_type = F_UNLCK;
    forgotten.l_whence = SEEK_SET;
    forgotten.l_start = 50;
    forgotten.l_len = 50;
    ASSERT_EQ(fcntl(Descriptor(), F_OFD_SETLK, &forgotten), 0);
    if (taker == nullptr) return;
    ASSERT_EQ(taker->Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
    ASSERT_EQ(taker->Lock(2), 0);
  }

  // The holder opens for writing only, with the descriptor a file the user
  // may only write gives (put under the open here, before it locks).
  void OpenWriteOnlyHolder() {
    OpenRecordFileAtPath(path, HolderFile, 50, FileAccess::Write, FileDeny::None);
    const int writeOnly = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    ASSERT_EQ(dup3(writeOnly, Descriptor(), O_CLOEXEC), Descriptor());
    close(writeOnly);
    OpenedFile(HolderFile).DescriptorReads = false;
  }

  TempFolder folder;
  const std::string path = folder.PathOf("lost.dat");
};

// The server forgot the holder's lock (an NFSv3 server restarted without
// telling the workstation) and gave the record to another copy: the holder,
// which still believes in its lock, is refused rather than writing over it.
TEST_F(LostState, ARecordTheHolderLostToAnotherCopyIsRefusedToTheHolder) {
  ChildCopy other;  // started before this process opens anything
  LoseTheHoldersLock(&other);
  ASSERT_EQ(other.Write(2, "theirs"), 0);
  std::string bytes;
  EXPECT_EQ(ErrorOf([&] { WriteRecord(HolderFile, 2, "mine"); }), LockViolation);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(HolderFile, 2, bytes); }), LockViolation);
  EXPECT_EQ(FileBytes(path), Record + "theirs" + std::string(44, ' '));

  // Once the other copy lets go, the holder's lock test finds nobody.
  ASSERT_EQ(other.Unlock(2), 0);
  EXPECT_EQ(ErrorOf([&] { WriteRecord(HolderFile, 2, "mine"); }), 0);
}

// The same, as the holder's Unlock meets it, first or after a refused
// Write: refused as the Unlock of a lock it does not hold, also once the
// other has let go; the holder may then lock the record again.
TEST_F(LostState, TheHoldersUnlockOfARecordLostToAnotherCopyIsRefused) {
  ChildCopy other;
  for (const bool writeFirst : {false, true}) {
    SCOPED_TRACE(writeFirst ? "after a Write" : "first");
    LoseTheHoldersLock(&other);
    if (writeFirst) {
      EXPECT_EQ(ErrorOf([] { WriteRecord(HolderFile, 2, "mine"); }), LockViolation);
    }
    EXPECT_EQ(ErrorOf([] { UnlockRecord(HolderFile, 2); }), LockViolation);
    ASSERT_EQ(other.Unlock(2), 0);
    EXPECT_EQ(ErrorOf([] { UnlockRecord(HolderFile, 2); }), LockViolation);
    EXPECT_EQ(ErrorOf([] { LockRecord(HolderFile, 2); }), 0);
    EXPECT_EQ(ErrorOf([] { UnlockRecord(HolderFile, 2); }), 0);
    ASSERT_EQ(other.Close(), 0);
    CloseRecordFile(HolderFile);
  }
}

// The server dropped the holder's open with its lease (NFSv4 after a cut
// longer than the lease): reads and writes through it fail with EIO while
// its lock calls still go through, and another copy may have taken the
// record meanwhile. Whichever command meets it first answers 57, and so
// does every other after it, until the file is opened again.
TEST_F(LostState, AnOpenWhoseLeaseRanOutMeets57OnEveryCommandWhoeverHoldsTheRecord) {
  ChildCopy other;
  std::string bytes;
  const std::vector<std::pair<std::string, std::function<void()>>> commands = {
      {"Read of the locked record", [&] { ReadRecord(HolderFile, 2, bytes); }},
      {"Write of the locked record", [] { WriteRecord(HolderFile, 2, "mine"); }},
      {"Unlock", [] { UnlockRecord(HolderFile, 2); }},
      {"Lock of another record", [] { LockRecord(HolderFile, 3); }},
      {"Read of another record", [&] { ReadRecord(HolderFile, 1, bytes); }},
      {"Write of another record", [] { WriteRecord(HolderFile, 1, "mine"); }},
  };
  for (const bool taken : {false, true}) {
    for (const auto& [first, command] : commands) {
      SCOPED_TRACE(first + (taken ? " first, the record taken by another" : " first"));
      LoseTheHoldersLock(taken ? &other : nullptr);
      FailTransfersOf(Descriptor(), EIO);
      EXPECT_EQ(ErrorOf(command), LostOpen);
      for (const auto& [name, again] : commands) EXPECT_EQ(ErrorOf(again), LostOpen) << name;
      FailTransfersOf(-1, 0);
      EXPECT_EQ(ErrorOf(command), LostOpen) << "with the file system answering again";
      CloseRecordFile(HolderFile);
      if (taken) {
        ASSERT_EQ(other.Close(), 0);
      }
    }
  }
  EXPECT_EQ(FileBytes(path), Record + Record);
  OpenHolder();
  EXPECT_EQ(ErrorOf([] { WriteRecord(HolderFile, 2, "mine"); }), 0);
}

// An open that cannot read (a file the user may only write) has no read to
// ask the file system with: its Lock and Unlock ask where the data lies,
// which NFSv4.2 refuses once the lease ran out (EIO, as its transfers) and
// SMB after a reconnect that lost the handle (EBADF). Whichever comes first
// answers the error, and every command after it.
TEST_F(LostState, AWriteOnlyOpenHearsOfItsLossWhenItLocksOrUnlocks) {
  const std::vector<std::pair<std::string, std::function<void()>>> commands = {
      {"Unlock", [] { UnlockRecord(HolderFile, 2); }},
      {"Lock of another record", [] { LockRecord(HolderFile, 3); }},
      {"Write of the locked record", [] { WriteRecord(HolderFile, 2, "mine"); }},
      {"Write of another record", [] { WriteRecord(HolderFile, 1, "mine"); }},
  };
  const struct {
    std::string loss;
    std::function<void(int)> make;
    int number;
  } losses[] = {
      {"lease ran out", [](int descriptor) { FailTransfersOf(descriptor, EIO); }, LostOpen},
      {"handle lost", [](int descriptor) { FailSeeksOf(descriptor, EBADF); }, LostHandle},
  };
  for (const auto& [loss, make, number] : losses) {
    for (std::size_t first = 0; first < 2; ++first) {
      SCOPED_TRACE(loss + ", " + commands[first].first + " first");
      PutFileBytes(path, Record + Record);
      OpenWriteOnlyHolder();
      LockRecord(HolderFile, 2);
      make(Descriptor());
      EXPECT_EQ(ErrorOf(commands[first].second), number);
      for (const auto& [name, again] : commands) EXPECT_EQ(ErrorOf(again), number) << name;
      FailTransfersOf(-1, 0);
      CloseRecordFile(HolderFile);
      EXPECT_EQ(FileBytes(path), Record + Record);
    }
  }
}

// SMB refuses that question to a handle that cannot read (EACCES) while
// the open stands: no word, and the commands go on.
TEST_F(LostState, AWriteOnlyOpenThatMayNotAskWhereTheDataLiesGoesOn) {
  PutFileBytes(path, Record + Record);
  OpenWriteOnlyHolder();
  FailSeeksOf(Descriptor(), EACCES);
  EXPECT_EQ(ErrorOf([] { LockRecord(HolderFile, 2); }), 0);
  EXPECT_EQ(ErrorOf([] { WriteRecord(HolderFile, 2, "mine"); }), 0);
  EXPECT_EQ(ErrorOf([] { UnlockRecord(HolderFile, 2); }), 0);
  EXPECT_EQ(FileBytes(path), Record + "mine" + std::string(46, ' '));
}

// The descriptor went bad under the copy (an SMB reconnect that could not
// take the handle back answers EBADF) and then works again: every command on
// the file still meets the error until the file is closed and opened again.
TEST_F(LostState, AnOpenOnceLostRefusesEveryCommandUntilItIsOpenedAgain) {
  PutFileBytes(path, Record);
  OpenHolder();
  LockRecord(HolderFile, 1);
  const int descriptor = Descriptor();
  const int spare = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(spare, 0);
  ASSERT_EQ(close(descriptor), 0);
  std::string bytes;
  EXPECT_EQ(ErrorOf([&] { ReadRecord(HolderFile, 1, bytes); }), LostHandle);

  ASSERT_EQ(dup3(spare, descriptor, O_CLOEXEC), descriptor);
  close(spare);
  const std::function<void()> commands[] = {
      [&] { ReadRecord(HolderFile, 1, bytes); },
      [&] { WriteRecord(HolderFile, 1, "again"); },
      [&] { WriteRecord(HolderFile, 2, "elsewhere"); },
      [&] { UnlockRecord(HolderFile, 1); },
      [&] { LockRecord(HolderFile, 3); },
  };
  for (const auto& command : commands) EXPECT_EQ(ErrorOf(command), LostHandle);
  EXPECT_EQ(FileBytes(path), Record);

  CloseRecordFile(HolderFile);
  OpenHolder();
  EXPECT_EQ(ErrorOf([&] { WriteRecord(HolderFile, 1, "again"); }), 0);
  EXPECT_EQ(ErrorOf([&] { LockRecord(HolderFile, 1); }), 0);
}

}  // namespace
