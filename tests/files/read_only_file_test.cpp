// A copy that may only read the file has a read-only descriptor, which can
// take no exclusive lock. Its sharing mode and its record locks must still
// refuse the other copies, and it must still see theirs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/files/child_copy.h"
#include "tests/files/temp_folder.h"

namespace {

class ReadOnlyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    PutFileBytes(path, std::string(150, 'r'));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    reader.BecomeOrdinaryUser();
  }

  TempFolder folder;
  const std::string path = folder.PathOf("readonly.dat");
  ChildCopy reader;
  ChildCopy writer;
};

TEST_F(ReadOnlyFile, ItsRecordLockRefusesTheOthersAndItSeesTheirs) {
  ASSERT_EQ(reader.Open(path, FileAccess::ReadWrite, FileDeny::None), 75);
  ASSERT_EQ(reader.Open(path, FileAccess::Read, FileDeny::None), 0);
  ASSERT_EQ(writer.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);

  ASSERT_EQ(reader.Lock(2), 0);
  EXPECT_EQ(writer.Read(2), 70);
  EXPECT_EQ(writer.Write(2, "x"), 70);
  EXPECT_EQ(writer.Lock(2), 70);
  EXPECT_EQ(writer.Write(1, "x"), 0);
  ASSERT_EQ(reader.Unlock(2), 0);

  ASSERT_EQ(writer.Lock(2), 0);
  EXPECT_EQ(reader.Read(2), 70);
  EXPECT_EQ(reader.Lock(2), 70);
  EXPECT_EQ(reader.Read(1), 0);
}

TEST_F(ReadOnlyFile, ItsSharingModeIsCheckedBothWays) {
  ASSERT_EQ(writer.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);
  EXPECT_EQ(reader.Open(path, FileAccess::Read, FileDeny::Write), 70);
  writer.Close();
  ASSERT_EQ(reader.Open(path, FileAccess::Read, FileDeny::Write), 0);
  EXPECT_EQ(writer.Open(path, FileAccess::ReadWrite, FileDeny::None), 70);
  EXPECT_EQ(writer.Open(path, FileAccess::Read, FileDeny::None), 0);
}

}  // namespace
