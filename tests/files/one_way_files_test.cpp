// Files a user may only read, or only write: the copy's one descriptor then
// cannot take every kind of lock. Its sharing mode and its record locks must
// still refuse the other copies, and it must still see theirs.
//
// The one-way copy opens with an ordinary user's rights: nobody's when the
// tests run as root, else those of the test's own user, who owns the file.
// The copy that reads and writes opens while the file's mode still lets it:
// a mode counts only when a file is opened, and that is the one way to two
// users' views of a file that an ordinary user has.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/common/child_copy.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

// Opens through `copy` while everyone may read and write the file, then
// gives the file `mode` again.
int OpenWhileWritable(ChildCopy& copy, const std::string& path, mode_t mode, FileAccess access,
                      FileDeny deny) {
  if (chmod(path.c_str(), 0666) != 0) return -1;
  const int error = copy.Open(path, access, deny);
  return chmod(path.c_str(), mode) == 0 ? error : -1;
}

class ReadOnlyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    PutFileBytes(path, std::string(150, 'r'));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    reader.BecomeOrdinaryUser();
  }

  int WriterOpens(FileAccess access, FileDeny deny) {
    return OpenWhileWritable(writer, path, 0444, access, deny);
  }

  TempFolder folder;
  const std::string path = folder.PathOf("readonly.dat");
  ChildCopy reader;
  ChildCopy writer;
};

TEST_F(ReadOnlyFile, ItsRecordLockRefusesTheOthersAndItSeesTheirs) {
  ASSERT_EQ(WriterOpens(FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(reader.Open(path, FileAccess::ReadWrite, FileDeny::None), 75);
  ASSERT_EQ(reader.Open(path, FileAccess::Read, FileDeny::None), 0);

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
  ASSERT_EQ(WriterOpens(FileAccess::ReadWrite, FileDeny::None), 0);
  EXPECT_EQ(reader.Open(path, FileAccess::Read, FileDeny::Write), 70);
  writer.Close();
  ASSERT_EQ(reader.Open(path, FileAccess::Read, FileDeny::Write), 0);
  EXPECT_EQ(WriterOpens(FileAccess::ReadWrite, FileDeny::None), 70);
  EXPECT_EQ(writer.Open(path, FileAccess::Read, FileDeny::None), 0);
}

// The other way round: a file the user may only write gives a write-only
// descriptor, which can take no shared lock.
TEST(WriteOnlyFile, ItsRecordLocksAndWritesStillWork) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  const std::string path = folder.PathOf("writeonly.dat");
  PutFileBytes(path, std::string(150, 'w'));
  ASSERT_EQ(chmod(path.c_str(), 0222), 0);
  ChildCopy writer;
  ChildCopy other;
  writer.BecomeOrdinaryUser();
  ASSERT_EQ(OpenWhileWritable(other, path, 0222, FileAccess::ReadWrite, FileDeny::None), 0);
  ASSERT_EQ(writer.Open(path, FileAccess::Read, FileDeny::None), 75);
  ASSERT_EQ(writer.Open(path, FileAccess::Write, FileDeny::None), 0);

  ASSERT_EQ(writer.Lock(2), 0);
  EXPECT_EQ(writer.Write(2, "mine"), 0);
  EXPECT_EQ(other.Read(2), 70);
  EXPECT_EQ(other.Lock(2), 70);
  ASSERT_EQ(other.Lock(3), 0);
  EXPECT_EQ(writer.Write(3, "x"), 70);
  EXPECT_EQ(writer.Write(4, "grows the file"), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 200u);
}

}  // namespace
