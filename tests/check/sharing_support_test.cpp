// What the checker makes of the probe's answers on the mounts testers meet:
// a mount that keeps locks on the client fails the folder and warns, even
// where the probe rightly says NOT installed.

#include <gtest/gtest.h>

#include "check/probe_checks.h"

namespace {

PeerReply Installed(bool installed) {
  PeerReply reply;
  reply.Installed = installed;
  return reply;
}

std::string Fact(const CheckGroup& group, const std::string& key) {
  for (const GroupFact& fact : group.Facts) {
    if (fact.Key == key) return fact.Value;
  }
  return "(none)";
}

TEST(SharingSupport, JudgesTheProbeBesideTheMount) {
  const struct {
    const char* MountInfo;
    bool ProbeWithFile;
    bool ProbeCheckPasses;
    bool FolderPasses;
    bool Warns;
    const char* LockingOptions;
  } Cases[] = {
      {"36 25 8:1 / / rw,relatime - ext4 /dev/sda1 rw", true, true, true, false,
       "(none of those that decide locking)"},
      {"40 25 0:40 / /mnt/nfs rw,relatime - nfs4 srv:/export rw,vers=4.2,local_lock=none", true,
       true, true, false, "vers=4.2,local_lock=none"},
      {"41 25 0:41 / /mnt/nfs rw,relatime - nfs srv:/export rw,vers=3,nolock,proto=tcp", false,
       true, false, true, "vers=3,nolock"},
      {"42 25 0:42 / /mnt/nfs rw - nfs srv:/export rw,vers=3,local_lock=all", false, true, false,
       true, "vers=3,local_lock=all"},
      {"43 25 0:43 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,nobrl", false, true, false, true,
       "vers=3.1.1,nobrl"},
      // The probe missing a client-only mount is the layer's fault.
      {"44 25 0:44 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,nobrl", true, false, false, true,
       "vers=3.1.1,nobrl"},
      // nolease decides whether the client may cache the file's locks.
      {"46 25 0:46 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,nolease,actimeo=1", true, true,
       true, false, "vers=3.1.1,nolease"},
      // NFS without its lock manager: the probe says NOT installed.
      {"45 25 0:45 / /mnt/nfs rw - nfs srv:/export rw,vers=3", false, false, false, false,
       "vers=3"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.MountInfo);
    CheckGroup group;
    JudgeSharingSupport(ParseMountInfoLine(c.MountInfo), Installed(true),
                        Installed(c.ProbeWithFile), group);
    ASSERT_EQ(group.Checks.size(), 3u);
    EXPECT_TRUE(group.Checks[0].Passed);
    EXPECT_EQ(group.Checks[1].Passed, c.ProbeCheckPasses);
    EXPECT_EQ(group.Checks[2].Passed, c.FolderPasses);
    EXPECT_EQ(group.Warnings.size(), c.Warns ? 1u : 0u);
    EXPECT_EQ(Fact(group, "locking options"), c.LockingOptions);
  }
}

TEST(SharingSupport, SaysSoWhenTheMountIsNotFound) {
  CheckGroup group;
  JudgeSharingSupport(std::nullopt, Installed(true), Installed(true), group);
  EXPECT_EQ(Fact(group, "mount"), "not found in /proc/self/mountinfo");
  EXPECT_EQ(PassedCount(group), 3);
}

}  // namespace
