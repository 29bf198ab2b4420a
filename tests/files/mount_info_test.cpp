// Reading mountinfo, what each mount says of locks between machines, and on
// which the record locks must be the process's.

#include "platform/files/mount_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/files/lock_reach.h"

using namespace sharelock::files;

namespace {

// One line of mountinfo with what must be read from it. MountPoint and Source hold the text after
// escapes are undone, so \040 in Line is a blank there. Name becomes part of the test's name.
struct MountCase {
  const char* Name;
  std::string Line;
  std::string MountPoint;
  std::string FsType;
  std::string Source;
  LockReach Reach;
  bool WantsProcessRecordLocks;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside MountCase. A failing
// row then shows its mountinfo line instead of raw bytes.
void PrintTo(const MountCase& mount, std::ostream* out) { *out << mount.Line; }

// Rows for one file system differ in the options that decide. For nfs, nolock with local_lock=all,
// or local_lock=posix, keeps the locks on this machine, while local_lock=flock alone does not. For
// cifs, nobrl keeps them local and so needs no process locks; the other two SMB rows want them,
// whether the reach is known (nolease) or not.
const MountCase MountCases[] = {
    {"Ext4", "29 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard", "/", "ext4",
     "/dev/vda", LockReach::EveryMachine, false},
    {"Tmpfs", "35 29 0:31 / /tmp rw,nosuid,nodev shared:15 - tmpfs tmpfs rw,size=1024k,inode64",
     "/tmp", "tmpfs", "tmpfs", LockReach::EveryMachine, false},
    {"Nfs3WithLockManager",
     "41 29 0:44 / /mnt/share rw,relatime shared:20 - nfs srv:/export "
     "rw,vers=3,rsize=1048576,hard,proto=tcp,mountaddr=10.0.0.1,mountvers=3,local_lock=none,"
     "addr=10.0.0.1",
     "/mnt/share", "nfs", "srv:/export", LockReach::EveryMachine, false},
    {"Nfs3Nolock",
     "41 29 0:44 / /mnt/share rw,relatime shared:20 - nfs srv:/export "
     "rw,vers=3,hard,nolock,proto=tcp,local_lock=all,addr=10.0.0.1",
     "/mnt/share", "nfs", "srv:/export", LockReach::ThisMachine, false},
    {"Nfs3LocalPosixLocks",
     "41 29 0:44 / /mnt/share rw,relatime - nfs srv:/export rw,vers=3,local_lock=posix",
     "/mnt/share", "nfs", "srv:/export", LockReach::ThisMachine, false},
    {"Nfs3LocalFlockOnly",
     "41 29 0:44 / /mnt/share rw,relatime - nfs srv:/export rw,vers=3,local_lock=flock",
     "/mnt/share", "nfs", "srv:/export", LockReach::EveryMachine, false},
    {"Nfs4",
     "42 29 0:45 / /mnt/v4 rw,relatime shared:21 - nfs4 srv:/ "
     "rw,vers=4.2,rsize=1048576,hard,proto=tcp,timeo=600,sec=sys,clientaddr=10.0.0.2,"
     "local_lock=none,addr=10.0.0.1",
     "/mnt/v4", "nfs4", "srv:/", LockReach::EveryMachine, false},
    {"Cifs",
     "43 29 0:46 / /mnt/smb rw,relatime shared:22 - cifs //srv/share "
     "rw,vers=3.1.1,cache=strict,username=ann,uid=1000,noforceuid,actimeo=1",
     "/mnt/smb", "cifs", "//srv/share", LockReach::CannotTell, true},
    {"Smb3Nolease",
     "44 29 0:47 / /mnt/smb3 rw,relatime - smb3 //srv/share "
     "rw,vers=3.1.1,cache=strict,nolease,uid=1000",
     "/mnt/smb3", "smb3", "//srv/share", LockReach::EveryMachine, true},
    {"CifsNobrl",
     "43 29 0:46 / /mnt/smb rw,relatime shared:22 - cifs //srv/share "
     "rw,vers=3.1.1,cache=strict,nobrl,uid=1000",
     "/mnt/smb", "cifs", "//srv/share", LockReach::ThisMachine, false},
    {"EscapedBlankAndNoOptionalFields",
     "50 29 0:47 / /mnt/my\\040share rw - cifs //srv/my\\040share rw,nobrl", "/mnt/my share",
     "cifs", "//srv/my share", LockReach::ThisMachine, false},
};

class MountLine : public ::testing::TestWithParam<MountCase> {};

TEST_P(MountLine, IsReadWithItsOptions) {
  const auto& test = GetParam();
  const auto mount = ParseMountInfoLine(test.Line);
  // Stops the test here, since the lines below dereference the optional.
  ASSERT_TRUE(mount);
  EXPECT_EQ(mount->MountPoint, test.MountPoint);
  EXPECT_EQ(mount->FsType, test.FsType);
  EXPECT_EQ(mount->Source, test.Source);
  EXPECT_EQ(JudgeLockReach(mount).Reach, test.Reach);
  EXPECT_EQ(WantsProcessRecordLocks(*mount), test.WantsProcessRecordLocks);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// a new row's Name must keep to that.
INSTANTIATE_TEST_SUITE_P(Mounts, MountLine, ::testing::ValuesIn(MountCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MountInfo, OptionsOfTheMountAndOfTheFileSystemAreBothKept) {
  const auto mount = ParseMountInfoLine(
      "41 29 0:44 / /mnt/share ro,noatime shared:20 master:3 - nfs srv:/e rw,nolock");
  ASSERT_TRUE(mount);
  // The mount's own options come first and the file system's after them, so ro and rw may both
  // appear. The optional fields before the hyphen, shared:20 and master:3, are not options.
  EXPECT_EQ(mount->Options, (std::vector<std::string>{"ro", "noatime", "rw", "nolock"}));
  EXPECT_EQ(mount->DeviceMajor, 0u);
  EXPECT_EQ(mount->DeviceMinor, 44u);
}

TEST(MountInfo, LinesThatAreNotMountsAreSkipped) {
  EXPECT_FALSE(ParseMountInfoLine(""));
  // No hyphen field, so there is no file system part to read.
  EXPECT_FALSE(ParseMountInfoLine("41 29 0:44 / /mnt rw"));
  // The device has no colon, so it does not split into major and minor.
  EXPECT_FALSE(ParseMountInfoLine("41 29 044 / /mnt rw - nfs srv:/e rw"));
  // Four lines go in: garbage, a mount, an empty one and a mount without a closing newline. The
  // two mounts come out; a bad line does not end the reading.
  EXPECT_EQ(ParseMountInfo("garbage\n" + MountCases[0].Line + "\n\n" + MountCases[1].Line).size(),
            2u);
}

// The mounts are nested and two share /mnt/share, so depth, whole path components and order in the
// list are each put to the test. For example, /mnt/sharedata begins with the text /mnt/share but
// lies on the tmpfs at /mnt.
TEST(MountInfo, APathLiesOnTheDeepestMountThatHoldsIt) {
  const auto mounts = ParseMountInfo(
      "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
      "2 1 0:31 / /mnt rw - tmpfs tmpfs rw\n"
      "3 2 0:44 / /mnt/share rw - nfs srv:/old rw\n"
      "4 2 0:45 / /mnt/share rw - nfs4 srv:/new rw\n"
      "5 2 0:46 / /mnt/shared rw - cifs //srv/s rw\n");
  struct Case {
    std::string Path;
    std::string Source;
  };
  const Case cases[] = {
      {"/", "/dev/vda"},
      {"/home/ann/test.dat", "/dev/vda"},
      {"/mnt", "tmpfs"},
      {"/mnt/sharedata", "tmpfs"},
      {"/mnt/share/test.dat", "srv:/new"},  // the later mount covers the earlier
      {"/mnt/shared/test.dat", "//srv/s"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Path);
    // Without a device the path alone decides, and of two mounts at the same point the later wins.
    const auto mount = MountContaining(mounts, test.Path, std::nullopt);
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->Source, test.Source);
  }
  // The device of the path decides between mounts that both hold it.
  const auto onDevice = MountContaining(mounts, "/mnt/share/x", std::pair{0u, 44u});
  ASSERT_TRUE(onDevice);
  // Device 0:44 is the covered nfs mount; by path alone the answer would be srv:/new.
  EXPECT_EQ(onDevice->Source, "srv:/old");
}

TEST(MountInfo, TheMountOfARealPath) {
  const auto proc = MountOf("/proc/self");
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->FsType, "proc");
  // A path that does not exist still gets the mount that would hold it.
  const auto missing = MountOf("/proc/no/such/file");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->MountPoint, "/proc");
}

TEST(MountInfo, TheMountOfAnOpenFile) {
  const int descriptor = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  const auto proc = MountOfOpenFile(descriptor);
  // Closed before the assertions, so that a failing one does not leave the descriptor open.
  close(descriptor);
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->FsType, "proc");
  EXPECT_FALSE(MountOfOpenFile(-1));
}

}  // namespace
