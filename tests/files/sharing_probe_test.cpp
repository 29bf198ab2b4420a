// The sharing-support probe on a local file system.

#include <gtest/gtest.h>

#include "platform/files/shared_file.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

TEST(SharingProbe, InstalledOnALocalFileSystem) {
  TempFolder folder;
  ChildCopy copy;
  EXPECT_TRUE(copy.SharingInstalled());
  ASSERT_EQ(copy.Open(folder.PathOf("probe.dat"), FileAccess::Read, FileDeny::None), 0);
  EXPECT_TRUE(copy.SharingInstalled());
  // Probing twice with a lock held changes nothing about the lock.
  ASSERT_EQ(copy.Lock(1), 0);
  EXPECT_TRUE(copy.SharingInstalled());
  ChildCopy other;
  ASSERT_EQ(other.Open(folder.PathOf("probe.dat"), FileAccess::ReadWrite, FileDeny::None), 0);
  EXPECT_EQ(other.Lock(1), 70);
}

}  // namespace
