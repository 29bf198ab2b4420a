// What a file system of the test's own shows: a full disk refuses a write
// with 61 and leaves the file as it was (no half record, no longer file); a
// write-protected one refuses creating and writing with 70. These run where
// the test may mount (as root), in a mount namespace of their own that goes
// with the test process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/shared_file.h"
#include "platform/run_error.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

constexpr int DataFile = 12;
constexpr std::size_t PageSize = 4096;

// Only root may mount; elsewhere these tests are skipped. Empty when the
// file system is there, else why not.
std::string MountSmallFileSystem(const std::string& at) {
  if (geteuid() != 0) return "needs root, to mount a small tmpfs of its own";
  const bool mounted = unshare(CLONE_NEWNS) == 0 &&
                       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mkdir(at.c_str(), 0755) == 0 &&
                       mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
  return mounted ? "" : "cannot mount a file system here";
}

int OpenError(const std::string& path, FileAccess access) {
  try {
    OpenRecordFile(path, DataFile, 50, access, FileDeny::None);
  } catch (const RunError& error) {
    return error.Number;
  }
  CloseAllFiles();
  return 0;
}

void FillUp(const std::string& path) {
  const int filler = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::string page(PageSize, 'f');
  while (write(filler, page.data(), page.size()) > 0) {
  }
  close(filler);
}

int WriteError(std::int32_t record) {
  try {
    WriteRecord(DataFile, record, std::string(50, 'n'));
  } catch (const RunError& error) {
    return error.Number;
  }
  return 0;
}

TEST(DiskFull, AWriteThatFindsNoRoomLeavesTheFileAsItWas) {
  TempFolder folder;
  const std::string disk = folder.PathOf("disk");
  if (const std::string why = MountSmallFileSystem(disk); !why.empty()) GTEST_SKIP() << why;

  // Record 82 lies at bytes 4050 to 4099: it starts in the file's one page
  // and needs a second one that the full disk does not have.
  const std::string data = disk + "/data.dat";
  const std::string before(PageSize - 6, 'o');
  PutFileBytes(data, before);
  FillUp(disk + "/filler");
  OpenRecordFile(data, DataFile, 50, FileAccess::ReadWrite, FileDeny::None);

  EXPECT_EQ(WriteError(82), 61);
  EXPECT_TRUE(FileBytes(data) == before) << "record 82 changed the file";
  EXPECT_EQ(WriteError(200), 61);
  EXPECT_TRUE(FileBytes(data) == before) << "record 200 changed the file";
  // A record inside the file needs no room.
  EXPECT_EQ(WriteError(1), 0);
  EXPECT_TRUE(FileBytes(data) == std::string(50, 'n') + before.substr(50));

  CloseAllFiles();
  umount2(disk.c_str(), MNT_DETACH);
}

TEST(WriteProtected, CreatingAndWritingAreRefusedReadingIsNot) {
  TempFolder folder;
  const std::string disk = folder.PathOf("disk");
  if (const std::string why = MountSmallFileSystem(disk); !why.empty()) GTEST_SKIP() << why;
  PutFileBytes(disk + "/data.dat", std::string(50, 'd'));
  ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

  EXPECT_EQ(OpenError(disk + "/new.dat", FileAccess::Read), 70);
  EXPECT_EQ(OpenError(disk + "/data.dat", FileAccess::Write), 70);
  EXPECT_EQ(OpenError(disk + "/data.dat", FileAccess::ReadWrite), 70);
  EXPECT_EQ(OpenError(disk + "/data.dat", FileAccess::Read), 0);
  umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
