// The searches another machine's locks are found with, run on a local file
// where the lock test is exact: every lock found once, in byte order; a
// time that has run out cuts the listing and says where.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "locks/lock_test_walk.h"
#include "platform/files/descriptor.h"
#include "platform/files/reserved_bytes.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::locks;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

const auto Later = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };

TEST(LockTestWalk, FindsEveryLockOfOtherOpensOnce) {
  TempFolder folder;
  const std::string path = folder.PathOf("walk.dat");
  PutFileBytes(path, std::string(500, '.'));
  ChildCopy a;
  ChildCopy b;
  ASSERT_EQ(a.Open(path, FileAccess::Read, FileDeny::None), 0);
  ASSERT_EQ(b.Open(path, FileAccess::Write, FileDeny::None), 0);
  ASSERT_EQ(a.Lock(2), 0);
  ASSERT_EQ(a.Lock(3), 0);
  ASSERT_EQ(b.Lock(9), 0);

  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const WalkResult walk = WalkWithLockTest(file.Get(), Later());
  EXPECT_FALSE(walk.CutAt);
  const std::vector<FoundLock> expected{{50, 149, true},
                                        {400, 449, true},
                                        {HasReadMarker, HasReadMarker, false},
                                        {HasWriteMarker, HasWriteMarker, false}};
  EXPECT_EQ(walk.Found, expected);
}

TEST(LockTestWalk, ATimeThatRanOutCutsTheWalk) {
  TempFolder folder;
  const std::string path = folder.PathOf("walk.dat");
  PutFileBytes(path, std::string(500, '.'));
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const auto past = std::chrono::steady_clock::now();
  EXPECT_EQ(WalkWithLockTest(file.Get(), past).CutAt, 0u);
  EXPECT_EQ(WalkByReading(file.Get(), 500, 16, past).CutAt, 0u);
}

TEST(ReadingWalk, ReadsThatNoLockRefusesFindNothing) {
  // A local file system enforces no lock on reads: whatever is locked, every
  // read goes through.
  TempFolder folder;
  const std::string path = folder.PathOf("walk.dat");
  PutFileBytes(path, std::string(200000, '.'));
  ChildCopy a;
  ASSERT_EQ(a.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(a.Lock(2), 0);
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const WalkResult walk = WalkByReading(file.Get(), 200000, 16, Later());
  EXPECT_TRUE(walk.Found.empty());
  EXPECT_FALSE(walk.CutAt);
}

}  // namespace
