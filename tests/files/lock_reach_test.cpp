// The one decision of whether locks reach every machine, over mountinfo
// lines as real kernels write them.

#include "platform/files/lock_reach.h"

#include <gtest/gtest.h>

using namespace sharelock::files;

namespace {

// One row of the table: a mount line and the verdict expected for it. Name becomes part of a test
// name, so it must be unique and hold only letters, digits and underscores.
struct ReachCase {
  const char* Name;
  const char* Line;
  LockReach Reach;
  // Judged apart from Reach: the sshfs row is networked although its locks stay on this machine,
  // and the weirdfs row is not although its reach cannot be told.
  bool Networked;
  const char* Reason;  // a part of the reason that shows it is this row's
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row as its mount line.
// It must stay in the namespace of ReachCase to be found.
void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.Line; }

// Rows with several marks settle which one wins. SmbNobrl and Smb1WithUnixExtensions both lack
// nolease, yet expect ThisMachine with a reason of their own, not the doubt of a missing nolease.
// With nolease the dialect decides: vers=3.0 gives EveryMachine, vers=2.1 and vers=1.0 give
// CannotTell. For NFSv3, local_lock=posix or all keeps the locks here, while local_lock=flock does
// not.
const ReachCase ReachCases[] = {
    {"Ext4OnALoopFile", "222 28 7:1 / /tmp/m/e rw,relatime - ext4 /dev/loop1 rw",
     LockReach::EveryMachine, false, "a disk of this machine"},
    {"BtrfsTop",
     "223 28 0:43 / /tmp/m/b rw,relatime - btrfs /dev/loop0 "
     "rw,discard=async,space_cache=v2,subvolid=5,subvol=/",
     LockReach::EveryMachine, false, "a disk of this machine"},
    {"BtrfsSubvolume",
     "225 223 0:43 /sub /tmp/m/b/subm rw,relatime - btrfs /dev/loop0 "
     "rw,discard=async,space_cache=v2,subvolid=256,subvol=/sub",
     LockReach::EveryMachine, false, "a disk of this machine"},
    {"Tmpfs", "35 29 0:31 / /tmp rw,nosuid,nodev shared:15 - tmpfs tmpfs rw,size=1024k,inode64",
     LockReach::EveryMachine, false, "memory of this machine"},
    {"Overlay",
     "227 28 0:46 / /tmp/m/ov rw,relatime - overlay overlay "
     "rw,lowerdir=/tmp/m/lo,upperdir=/tmp/m/up,workdir=/tmp/m/wk,uuid=on",
     LockReach::ThisMachine, false, "overlay: locks are kept on the overlay's own files"},
    {"Bindfs",
     "228 28 0:48 / /tmp/m/bind rw,nosuid,nodev,relatime - fuse /tmp/m/src "
     "rw,user_id=0,group_id=0,default_permissions,allow_other",
     LockReach::ThisMachine, false, "FUSE showing a folder of this machine"},
    {"Sshfs",
     "230 28 0:50 / /mnt/ws1 rw,nosuid,nodev,relatime - fuse.sshfs root@10.0.0.11:/srv/share "
     "rw,user_id=0,group_id=0",
     LockReach::ThisMachine, true, "sshfs"},
    {"OtherFuse",
     "231 28 0:51 / /mnt/cloud rw,nosuid,nodev,relatime - fuse.rclone remote: "
     "rw,user_id=0,group_id=0",
     LockReach::CannotTell, true, "FUSE: its locks stay in this machine's kernel unless"},
    {"FuseBlockDevice",
     "232 28 8:17 / /mnt/usb rw,relatime - fuseblk /dev/sdb1 "
     "rw,user_id=0,group_id=0,allow_other,blksize=4096",
     LockReach::CannotTell, true, "FUSE"},
    {"NineP",
     "21 1 0:20 / / ro,relatime - 9p lab "
     "ro,sync,dirsync,access=client,msize=262144,trans=virtio,cache=loose",
     LockReach::CannotTell, true, "a share of a virtual machine's host"},
    {"Nfs3",
     "41 29 0:44 / /mnt/nfs3 rw,relatime - nfs 10.0.0.10:/srv/share "
     "rw,vers=3,rsize=1048576,hard,proto=tcp,local_lock=none,addr=10.0.0.10",
     LockReach::EveryMachine, true, "NFSv3"},
    {"Nfs3Nolock",
     "41 29 0:44 / /mnt/nfs3 rw,relatime - nfs 10.0.0.10:/srv/share "
     "rw,vers=3,hard,nolock,proto=tcp,local_lock=all,addr=10.0.0.10",
     LockReach::ThisMachine, true, "nolock"},
    {"Nfs3LocalLockPosix",
     "41 29 0:44 / /mnt/p rw,relatime - nfs 10.0.0.10:/srv/share "
     "rw,vers=3,hard,proto=tcp,local_lock=posix,addr=10.0.0.10",
     LockReach::ThisMachine, true, "local_lock=posix"},
    {"Nfs3LocalLockAll",
     "41 29 0:44 / /mnt/a rw,relatime - nfs 10.0.0.10:/srv/share "
     "rw,vers=3,hard,proto=tcp,local_lock=all,addr=10.0.0.10",
     LockReach::ThisMachine, true, "local_lock=all"},
    {"Nfs3LocalLockFlock",
     "41 29 0:44 / /mnt/f rw,relatime - nfs 10.0.0.10:/srv/share "
     "rw,vers=3,hard,proto=tcp,local_lock=flock,addr=10.0.0.10",
     LockReach::EveryMachine, true, "local_lock=flock keeps only flock() locks"},
    {"Nfs42",
     "42 29 0:45 / /mnt/nfs42 rw,relatime - nfs4 10.0.0.10:/srv/share "
     "rw,vers=4.2,hard,proto=tcp,timeo=600,sec=sys,clientaddr=10.0.0.11,local_lock=none",
     LockReach::EveryMachine, true, "NFSv4"},
    {"Nfs2", "43 29 0:46 / /mnt/old rw - nfs 10.0.0.10:/srv/share rw,vers=2,local_lock=none",
     LockReach::CannotTell, true, "an NFS version that was never measured"},
    {"Smb311",
     "40 30 0:36 / /mnt/smb rw,relatime - cifs //10.99.0.10/share rw,vers=3.1.1,cache=strict,"
     "username=labuser,uid=2000,forceuid,gid=2000,forcegid,addr=10.99.0.10,file_mode=0664,"
     "dir_mode=0775,soft,nounix,serverino,mapposix,rsize=4194304,wsize=4194304,bsize=1048576,"
     "echo_interval=60,actimeo=1,closetimeo=1",
     LockReach::CannotTell, true, "SMB without nolease: while this machine holds a lease"},
    {"Smb311Nolease",
     "42 30 0:38 / /mnt/smb-nolease rw,relatime - cifs //10.99.0.10/share rw,vers=3.1.1,"
     "cache=strict,nolease,username=labuser,uid=2000,forceuid,gid=2000,forcegid,"
     "addr=10.99.0.10,file_mode=0664,dir_mode=0775,soft,nounix,serverino,mapposix,"
     "rsize=4194304,wsize=4194304,bsize=1048576,echo_interval=60,actimeo=1,closetimeo=1",
     LockReach::EveryMachine, true, "SMB 3 with nolease"},
    {"Smb30Nolease",
     "43 29 0:46 / /mnt/smb rw,relatime - smb3 //10.0.0.10/share rw,vers=3.0,nolease,soft",
     LockReach::EveryMachine, true, "SMB 3 with nolease"},
    {"SmbNobrl",
     "43 29 0:46 / /mnt/smb rw,relatime - cifs //10.0.0.10/share "
     "rw,vers=3.1.1,cache=strict,nobrl,soft,nounix",
     LockReach::ThisMachine, true, "nobrl"},
    {"Smb1WithUnixExtensions",
     "43 29 0:46 / /mnt/smb1 rw - cifs //10.0.0.10/share "
     "rw,vers=1.0,cache=strict,soft,unix,posixpaths,serverino",
     LockReach::ThisMachine, true, "SMB 1 with unix extensions"},
    {"Smb1", "43 29 0:46 / /mnt/smb1 rw - cifs //10.0.0.10/share rw,vers=1.0,soft,nounix",
     LockReach::CannotTell, true, "SMB without nolease"},
    {"Smb1Nolease",
     "43 29 0:46 / /mnt/smb1 rw - cifs //10.0.0.10/share rw,vers=1.0,nolease,soft,nounix",
     LockReach::CannotTell, true, "an SMB dialect that was never measured"},
    {"Smb21Nolease",
     "43 29 0:46 / /mnt/smb2 rw - smb3 //10.0.0.10/share rw,vers=2.1,nolease,soft,nounix",
     LockReach::CannotTell, true, "an SMB dialect that was never measured"},
    {"Ceph", "50 29 0:52 / /mnt/ceph rw,relatime - ceph 10.0.0.1:6789:/ rw,name=admin,acl",
     LockReach::CannotTell, true, "ceph: a file system shared between machines"},
    {"Unknown", "51 29 0:53 / /mnt/x rw - weirdfs none rw", LockReach::CannotTell, false,
     "weirdfs: a file system whose locks are not known"},
};

class ReachOfMount : public ::testing::TestWithParam<ReachCase> {};

TEST_P(ReachOfMount, IsDecidedWithItsReason) {
  const ReachCase& c = GetParam();
  const auto mount = ParseMountInfoLine(c.Line);
  // The parse is checked on its own because JudgeLockReach also accepts an absent mount and
  // answers CannotTell, so a row expecting that could pass its Reach check without its line ever
  // being read.
  ASSERT_TRUE(mount);
  const LockVerdict verdict = JudgeLockReach(mount);
  EXPECT_EQ(verdict.Reach, c.Reach);
  EXPECT_EQ(verdict.Networked, c.Networked);
  // Searched for as a part, so a row needs only the words that tell its reason from the others;
  // the full text is printed on failure.
  EXPECT_NE(verdict.Reason.find(c.Reason), std::string::npos) << verdict.Reason;
  // Only a client that may keep locks under a lease carries them some of the time.
  EXPECT_EQ(verdict.Intermittent, std::string_view(c.Reason).starts_with("SMB without nolease"));
}

// The last argument names each test after its row, so a failure reads
// Mounts/ReachOfMount.IsDecidedWithItsReason/Tmpfs and not a bare index.
INSTANTIATE_TEST_SUITE_P(Mounts, ReachOfMount, ::testing::ValuesIn(ReachCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LockReach, AMountThatIsNotListedCannotBeTold) {
  // An absent mount is valid input: the answer is doubt with a reason, neither an exception nor an
  // assumed reach.
  const LockVerdict verdict = JudgeLockReach(std::nullopt);
  EXPECT_EQ(verdict.Reach, LockReach::CannotTell);
  EXPECT_NE(verdict.Reason.find("not listed in /proc/self/mountinfo"), std::string::npos);
}

TEST(LockReach, EveryAnswerHasItsWordsAndName) {
  // These texts are compared whole, unlike the reasons above, so changing a single word of them
  // fails here.
  EXPECT_EQ(ReachText(LockReach::EveryMachine), "locks reach every machine that shares the file");
  EXPECT_EQ(ReachText(LockReach::ThisMachine), "locks stay on this machine");
  EXPECT_EQ(ReachText(LockReach::CannotTell), "cannot tell whether locks reach other machines");
  EXPECT_EQ(ReachName(LockReach::EveryMachine), "every-machine");
  EXPECT_EQ(ReachName(LockReach::ThisMachine), "this-machine");
  EXPECT_EQ(ReachName(LockReach::CannotTell), "cannot-tell");
}

TEST(LockReach, OtherPathsToOneFileWhoseLocksAreNotShared) {
  // The cases below pick these mounts by index, so the parser has to keep the order of the lines:
  // 0 is the root disk, 1 an overlay with two lower folders, 2 a FUSE mount showing /m/src, 3 an
  // sshfs mount.
  const auto mounts = ParseMountInfo(
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "227 28 0:46 / /m/ov rw,relatime - overlay overlay "
      "rw,lowerdir=/m/lo1:/m/lo2,upperdir=/m/up,workdir=/m/wk\n"
      "228 28 0:48 / /m/bind rw,nosuid,nodev,relatime - fuse /m/src rw,user_id=0,group_id=0\n"
      "229 28 0:49 / /m/ssh rw,nosuid,nodev - fuse.sshfs ann@ws1:/m/src rw,user_id=0\n");
  // Starts lists how each expected message begins, in order; an empty list means that none is
  // expected. The relation is tested from both sides: a file in the overlay names the upper folder
  // and then each lower one as lowerdir lists them, while a file in /m/up or /m/lo2 names only the
  // overlay. /m/srcx shares its first letters with /m/src but does not lie in it. The sshfs source
  // also ends in /m/src, but on another host, so it adds no message to either side.
  const struct {
    std::size_t Mount;
    const char* Path;
    std::vector<std::string> Starts;
  } Cases[] = {
      {1,
       "/m/ov/d.dat",
       {"The overlay's upper folder /m/up takes locks of its own",
        "The overlay's lower folder /m/lo1 takes", "The overlay's lower folder /m/lo2 takes"}},
      {0, "/m/up/d.dat", {"The overlay at /m/ov takes locks of its own"}},
      {0, "/m/lo2/d.dat", {"The overlay at /m/ov takes"}},
      {2, "/m/bind/d.dat", {"The folder /m/src, which this FUSE mount shows, takes locks"}},
      {0, "/m/src/d.dat", {"The FUSE mount at /m/bind, which shows this folder, takes locks"}},
      {0, "/m/srcx/d.dat", {}},
      {3, "/m/ssh/d.dat", {}},
      {0, "/m/other.dat", {}},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Path);
    const auto paths = UnsharedPathsTo(mounts, mounts[c.Mount], c.Path);
    // Has to stop the test when the counts differ, because the loop uses the index into paths for
    // c.Starts as well and would read past its end if paths were longer.
    ASSERT_EQ(paths.size(), c.Starts.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_TRUE(paths[i].starts_with(c.Starts[i])) << paths[i];
      // The ending is the same whichever side the file is seen from, so it is checked here once
      // and left out of the table.
      EXPECT_TRUE(paths[i].ends_with("copies there and copies here are not kept apart"));
    }
  }
}

}  // namespace
