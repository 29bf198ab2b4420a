// Built with the record locks the process's, as on SMB, on the local file
// system (process_record_locks.cpp); the record-lock tests run beside these.
// A lock of the process's is reported back to its own holder by the kernel's
// lock test, as an SMB server reports an open's: the holder must still read
// and write its record.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files/reserved_bytes.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

// The holder of the first lock that a write lock over the bytes would meet,
// as another process sees it: a process id for a process's lock, -1 for an
// open's, 0 for none.
pid_t HolderOf(const std::string& path, std::uint64_t start, std::uint64_t length) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(start);
  request.l_len = static_cast<off_t>(length);
  const int result = fcntl(descriptor, F_GETLK, &request);
  close(descriptor);
  if (result != 0 || request.l_type == F_UNLCK) return 0;
  return request.l_pid;
}

TEST(ProcessRecordLocks, RecordsAreLockedForTheProcessAndTheSharingMarksForTheOpen) {
  TempFolder folder;
  const std::string path = folder.PathOf("process.dat");
  ChildCopy holder;
  ASSERT_EQ(holder.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(holder.Lock(2), 0);
  EXPECT_GT(HolderOf(path, 50, 50), 0);
  EXPECT_EQ(HolderOf(path, HasReadMarker, 1), -1);
}

TEST(ProcessRecordLocks, TheHolderUsesItsRecordWhileAnotherCopyIsRefused) {
  TempFolder folder;
  const std::string path = folder.PathOf("process.dat");
  ChildCopy holder;
  ChildCopy other;
  ASSERT_EQ(holder.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(holder.Write(1, "before"), 0);
  ASSERT_EQ(holder.Lock(1), 0);
  ASSERT_EQ(other.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);

  EXPECT_EQ(holder.Write(1, "after"), 0);
  std::string bytes;
  EXPECT_EQ(holder.Read(1, &bytes), 0);
  EXPECT_EQ(bytes, "after" + std::string(45, ' '));
  EXPECT_EQ(FileBytes(path), bytes);
  EXPECT_EQ(other.Read(1), 70);
  EXPECT_EQ(other.Write(1, "x"), 70);
  EXPECT_EQ(other.Lock(1), 70);
}

// Closing any descriptor of a file drops all of its process's locks on it
// (POSIX, and an SMB server): the copy's other open keeps its record.
TEST(ProcessRecordLocks, ALockStaysWhenItsProcessClosesAnotherOpen) {
  TempFolder folder;
  const std::string path = folder.PathOf("process.dat");
  ChildCopy holder;
  ChildCopy other;
  ASSERT_EQ(holder.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(holder.Open(path, FileAccess::ReadWrite, FileDeny::None, DataFile + 1), 0);
  ASSERT_EQ(holder.Lock(1), 0);
  ASSERT_EQ(holder.Lock(2, DataFile + 1), 0);
  ASSERT_EQ(holder.Close(DataFile + 1), 0);
  ASSERT_EQ(other.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  EXPECT_EQ(other.Lock(1), 70);
  EXPECT_EQ(other.Write(1, "x"), 70);
  EXPECT_EQ(other.Lock(2), 0) << "the closed open's own lock goes with it";
  EXPECT_EQ(holder.Write(1, "holder"), 0);
  EXPECT_EQ(holder.Unlock(1), 0);
  EXPECT_EQ(other.Lock(1), 0);
}

}  // namespace
