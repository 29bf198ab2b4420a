// A file in a btrfs subvolume: stat gives the subvolume's own device, while
// the kernel's lock table and the lock lines name the file system's. Its
// holders are found both ways: through their descriptors, and, as an
// ordinary user who may not look at root's copy, through the table. Each
// subvolume numbers its inodes afresh, so that the table names a file of
// another subvolume alike: that file's locks are not this one's, also
// where only one process's holdings are listed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/files/mount_info.h"
#include "tests/locks/lister_run.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/holding_child.h"
#include "tests/support/common/lock_take.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

bool Run(const std::vector<std::string>& command) {
  const ProgramRun run = RunProgram(command);
  return run.ExitStatus == 0;
}

// A btrfs image mounted through a loop device, with a subvolume in it.
class BtrfsSubvolume {
 public:
  explicit BtrfsSubvolume(const TempFolder& folder)
      : image_(folder.PathOf("btrfs.img")), mount_(folder.PathOf("mnt")) {
    std::filesystem::create_directory(mount_);
    PutFileBytes(image_, "");
    std::filesystem::resize_file(image_, std::uintmax_t{128} << 20);
    mounted_ = Run({"/sbin/mkfs.btrfs", "-q", "-f", image_}) &&
               Run({"/bin/mount", "-o", "loop", image_, mount_}) &&
               Run({"/bin/btrfs", "-q", "subvolume", "create", mount_ + "/sub"}) &&
               Run({"/bin/btrfs", "-q", "subvolume", "create", mount_ + "/other"});
  }
  BtrfsSubvolume(const BtrfsSubvolume&) = delete;
  BtrfsSubvolume& operator=(const BtrfsSubvolume&) = delete;
  ~BtrfsSubvolume() { Run({"/bin/umount", mount_}); }

  bool Mounted() const { return mounted_; }
  std::string Folder() const { return mount_ + "/sub"; }
  std::string OtherFolder() const { return mount_ + "/other"; }

 private:
  std::string image_;
  std::string mount_;
  bool mounted_ = false;
};

TEST(BtrfsSubvolume, HoldersFoundByTheFileSystemsDevice) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may mount a btrfs image";
  if (access("/sbin/mkfs.btrfs", X_OK) != 0) GTEST_SKIP() << "no mkfs.btrfs (btrfs-progs)";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  BtrfsSubvolume btrfs(folder);
  if (!btrfs.Mounted()) GTEST_SKIP() << "this machine cannot mount a btrfs loop image";
  ASSERT_EQ(chmod(btrfs.Folder().c_str(), 0755), 0);
  const std::string path = btrfs.Folder() + "/DATA.DAT";
  PutFileBytes(path, std::string(150, '.'));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const auto mount = MountOf(path);
  ASSERT_TRUE(mount);
  ASSERT_NE(makedev(mount->DeviceMajor, mount->DeviceMinor), status.st_dev)
      << "the subvolume has no device of its own here";
  const std::string otherPath = btrfs.OtherFolder() + "/OTHER.DAT";
  PutFileBytes(otherPath, std::string(300, '.'));
  struct stat otherStatus {};
  ASSERT_EQ(stat(otherPath.c_str(), &otherStatus), 0);
  ASSERT_EQ(otherStatus.st_ino, status.st_ino) << "each subvolume's first file, the same number";

  ChildCopy copy;
  ASSERT_EQ(copy.Open(path, FileAccess::ReadWrite, FileDeny::Write), 0);
  ASSERT_EQ(copy.Lock(2), 0);
  ChildCopy elsewhere;
  ASSERT_EQ(elsewhere.Open(otherPath, FileAccess::ReadWrite, FileDeny::Write), 0);
  ASSERT_EQ(elsewhere.Lock(5), 0);

  const nlohmann::json listing = ListedJson(path);
  ASSERT_EQ(listing["modes"].size(), 1u) << listing.dump();
  EXPECT_EQ(HolderPids(listing["modes"][0]["holders"][0]), std::vector<long>{copy.Pid()});
  ASSERT_EQ(listing["lockedRecords"].size(), 1u) << listing.dump();
  EXPECT_EQ(HolderPids(listing["lockedRecords"][0]["holder"]), std::vector<long>{copy.Pid()});

  const ProgramRun unseen = RunProgram(AsOrdinaryUser({ListerBinary(), "--json", path}));
  if (CouldNotStart(unseen)) GTEST_SKIP() << "nobody may not run the lister where it was built";
  ASSERT_EQ(unseen.ExitStatus, 0) << unseen.Err;
  const auto asNobody = nlohmann::json::parse(unseen.Out);
  ASSERT_EQ(asNobody["modes"].size(), 1u) << asNobody.dump();
  EXPECT_EQ(asNobody["modes"][0]["access"], "E");
  EXPECT_TRUE(asNobody["modes"][0]["holders"][0]["processes"].empty());
  ASSERT_EQ(asNobody["lockedRecords"].size(), 1u) << asNobody.dump();
  EXPECT_EQ(asNobody["lockedRecords"][0]["first"], 2);

  // One process's holdings: its POSIX locks, of this file and of the other
  // file alike in the table, are the table's where it may not be looked at.
  ASSERT_EQ(copy.Unlock(2), 0);
  HoldingChild holder([&](int) {
    const int file = open(path.c_str(), O_RDWR);
    const int other = open(otherPath.c_str(), O_RDWR);
    return Take(file, F_SETLK, F_WRLCK, 50, 50) && Take(other, F_SETLK, F_WRLCK, 150, 50);
  });
  ASSERT_TRUE(holder.Took());
  for (const bool ordinary : {false, true}) {
    SCOPED_TRACE(ordinary ? "as nobody" : "as root");
    const std::vector<std::string> command{ListerBinary(), "--pid", std::to_string(holder.Pid()),
                                           "--json", path};
    const ProgramRun run = RunProgram(ordinary ? AsOrdinaryUser(command) : command);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    const auto held = nlohmann::json::parse(run.Out);
    EXPECT_TRUE(held["modes"].empty()) << held.dump();
    // Readings that all left the record out, while the table changed
    // elsewhere, may not name it the holder's: a Note then says so.
    const bool leftOutSaid =
        std::any_of(held["notes"].begin(), held["notes"].end(), [](const nlohmann::json& note) {
          return note.get<std::string>().find("left out locks that a lock test found") !=
                 std::string::npos;
        });
    if (held["lockedRecords"].empty() && leftOutSaid) continue;
    ASSERT_EQ(held["lockedRecords"].size(), 1u) << held.dump();
    EXPECT_EQ(held["lockedRecords"][0]["first"], 2);
    EXPECT_EQ(HolderPids(held["lockedRecords"][0]["holder"]), std::vector<long>{holder.Pid()});
  }
}

}  // namespace
