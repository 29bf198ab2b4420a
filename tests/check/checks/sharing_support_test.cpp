// What the checker makes of the probe's answers on the mounts testers meet:
// a mount that keeps locks on the client fails the folder and warns, even
// where the probe rightly says NOT installed; one that cannot be judged is
// never a "yes"; with a peer, the measured answer is the verdict.

#include <gtest/gtest.h>

#include "check/checks/probe_checks.h"

using namespace sharelock::check;
using namespace sharelock::peer;
using namespace sharelock::files;

namespace {

// Feeds made-up mountinfo lines and probe answers to JudgeSharingSupport and reads what it puts
// into a CheckGroup: three checks, facts about the mount and at most one warning. The first check
// sets the first probe answer against the verdict passed beside it, the second sets the other
// answer against the folder's own mount, and the third says whether locks reach other
// workstations. A measured outcome and a verdict on the peer's mount can be added, and these then
// weigh on the third check and the warning. No real mount or peer is touched.
PeerReply Installed(bool installed) {
  PeerReply reply;
  reply.Installed = installed;
  return reply;
}

// Goes with the first probe answer in most cases below. An ext4 disk is judged to have working
// locks, so an answer of installed passes the first check and the cases differ only in the
// folder's own mount.
const LockVerdict LocalDisk =
    JudgeLockReach(ParseMountInfoLine("1 0 8:1 / / rw - ext4 /dev/sda1 rw"));

std::string Fact(const CheckGroup& group, const std::string& key) {
  for (const GroupFact& fact : group.Facts) {
    if (fact.Key == key) return fact.Value;
  }
  // Differs from the text "(none of those that decide locking)", so a fact that is absent cannot
  // be taken for one that says there are no such options.
  return "(none)";
}

CheckOutcome Measured(bool passed) {
  CheckOutcome outcome;
  outcome.Name = "locks reach copies on other workstations";
  outcome.Expected = "yes";
  outcome.Passed = passed;
  // The word "measured" marks this text, so a test can see whether it was carried into the third
  // check or quoted in a warning.
  outcome.Got = passed ? "yes: measured" : "no: measured";
  return outcome;
}

TEST(SharingSupport, JudgesTheProbeBesideTheMount) {
  const struct {
    const char* MountInfo;
    bool ProbeWithFile;
    // True where the probe and the mount agree: installed on a mount whose locks reach every
    // machine, not installed on one that keeps them local or cannot be judged.
    bool ProbeCheckPasses;
    // Needs both a mount whose locks reach every machine and a probe that says installed. With
    // nobrl and a probe saying not installed, the second check passes and the folder still fails.
    bool FolderPasses;
    // Plain NFS version 3 with a failing probe has no warning, though two of its checks fail:
    // warnings here are about what the mount does with locks.
    const char* Warning;  // how the warning starts; "" for none
    const char* LockingOptions;
  } Cases[] = {
      {"36 25 8:1 / / rw,relatime - ext4 /dev/sda1 rw", true, true, true, "",
       "(none of those that decide locking)"},
      {"40 25 0:40 / /mnt/nfs rw,relatime - nfs4 srv:/export rw,vers=4.2,local_lock=none", true,
       true, true, "", "vers=4.2,local_lock=none"},
      {"41 25 0:41 / /mnt/nfs rw,relatime - nfs srv:/export rw,vers=3,nolock,proto=tcp", false,
       true, false, "the mount of this folder keeps record locks on this machine", "vers=3,nolock"},
      {"42 25 0:42 / /mnt/nfs rw - nfs srv:/export rw,vers=3,local_lock=all", false, true, false,
       "the mount of this folder keeps record locks on this machine", "vers=3,local_lock=all"},
      {"43 25 0:43 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,nobrl", false, true, false,
       "the mount of this folder keeps record locks on this machine", "vers=3.1.1,nobrl"},
      // The probe missing a client-only mount is the layer's fault.
      {"44 25 0:44 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,nobrl", true, false, false,
       "the mount of this folder keeps record locks on this machine", "vers=3.1.1,nobrl"},
      // nolease decides whether the client may cache the file's locks.
      {"46 25 0:46 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,nolease,actimeo=1", true, true,
       true, "", "vers=3.1.1,nolease"},
      {"46 25 0:46 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,actimeo=1", false, true, false,
       "cannot tell from the mount of this folder", "vers=3.1.1"},
      // NFS without its lock manager: the probe says NOT installed.
      {"45 25 0:45 / /mnt/nfs rw - nfs srv:/export rw,vers=3", false, false, false, "", "vers=3"},
      {"46 25 0:46 / /mnt/ws1 rw,nosuid,nodev - fuse.sshfs ann@ws1:/srv rw,user_id=0,group_id=0",
       false, true, false, "the mount of this folder keeps record locks on this machine",
       "(none of those that decide locking)"},
      {"47 25 0:47 / /mnt/host rw - 9p lab rw,cache=loose,access=client,trans=virtio", false, true,
       false, "cannot tell from the mount of this folder", "(none of those that decide locking)"},
      {"48 25 0:48 / /mnt/host rw - 9p lab rw,trans=virtio", true, false, false,
       "cannot tell from the mount of this folder", "(none of those that decide locking)"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.MountInfo);
    CheckGroup group;
    JudgeSharingSupport(ParseMountInfoLine(c.MountInfo), LocalDisk, Installed(true),
                        Installed(c.ProbeWithFile), group);
    // The checks are read by index below, so a wrong count has to stop the test here; the order of
    // the three matters as well.
    ASSERT_EQ(group.Checks.size(), 3u);
    EXPECT_TRUE(group.Checks[0].Passed);
    EXPECT_EQ(group.Checks[1].Passed, c.ProbeCheckPasses);
    EXPECT_EQ(group.Checks[2].Passed, c.FolderPasses);
    EXPECT_EQ(group.Checks[2].Got.starts_with("yes"), c.FolderPasses) << group.Checks[2].Got;
    // An empty text in the table means that no warning may be given; otherwise there must be
    // exactly one, which makes reading index 0 valid.
    ASSERT_EQ(group.Warnings.size(), *c.Warning == '\0' ? 0u : 1u);
    if (*c.Warning != '\0') {
      EXPECT_TRUE(group.Warnings[0].starts_with(c.Warning)) << group.Warnings[0];
    }
    // Options that do not bear on locking are left out, so "vers=3,nolock,proto=tcp" is reported
    // as "vers=3,nolock".
    EXPECT_EQ(Fact(group, "locking options"), c.LockingOptions);
  }
}

TEST(SharingSupport, CannotTellSaysToMeasureWithAPeer) {
  CheckGroup group;
  // The type fuse.rclone gives no ground for a verdict either way, and no measured outcome is
  // passed, so the advice to use a peer is expected in the answer.
  JudgeSharingSupport(ParseMountInfoLine("46 25 0:46 / /mnt/x rw - fuse.rclone remote: rw"),
                      LocalDisk, Installed(true), Installed(false), group);
  ASSERT_EQ(group.Checks.size(), 3u);
  EXPECT_TRUE(group.Checks[2].Got.starts_with("cannot tell from the mount: "))
      << group.Checks[2].Got;
  EXPECT_NE(group.Checks[2].Got.find("run with --peer"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the fact begins with this text.
  EXPECT_EQ(
      Fact(group, "the mount says").rfind("cannot tell whether locks reach other machines: ", 0),
      0u);
}

// A chroot whose root is no mount point: nothing found, nothing assured.
TEST(SharingSupport, SaysSoWhenTheMountIsNotFound) {
  CheckGroup group;
  // Both verdicts come from a mount that was not found, and both probes say not installed. That is
  // the answer expected where nothing can be told, so the first two checks pass while the third
  // fails.
  JudgeSharingSupport(std::nullopt, JudgeLockReach(std::nullopt), Installed(false),
                      Installed(false), group);
  EXPECT_EQ(Fact(group, "mount"), "not found in /proc/self/mountinfo");
  ASSERT_EQ(group.Checks.size(), 3u);
  EXPECT_TRUE(group.Checks[0].Passed);
  EXPECT_TRUE(group.Checks[1].Passed);
  EXPECT_FALSE(group.Checks[2].Passed);
  EXPECT_TRUE(group.Checks[2].Got.starts_with("cannot tell")) << group.Checks[2].Got;
  ASSERT_EQ(group.Warnings.size(), 1u);
}

// With a peer the measured answer decides the check and the warning,
// whatever the mount says.
TEST(SharingSupport, TheMeasuredAnswerIsTheVerdict) {
  const struct {
    const char* MountInfo;
    bool MeasuredPasses;
    // On NFS a failed measurement contradicts the mount, and the warning says so. For sshfs the
    // mount already explains the failure, so its own warning is used, and for ceph, which the
    // mount cannot settle, the contradiction is left out.
    const char* Warning;
  } Cases[] = {
      {"40 25 0:40 / /mnt/nfs rw - nfs4 srv:/export rw,vers=4.2", true, ""},
      {"40 25 0:40 / /mnt/nfs rw - nfs4 srv:/export rw,vers=4.2", false,
       "measured between the two workstations, record locks do not keep copies apart (no: "
       "measured), though the mount says they reach every machine"},
      {"46 25 0:46 / /mnt/ws1 rw - fuse.sshfs ann@ws1:/srv rw", false,
       "the mount of this folder keeps record locks on this machine"},
      {"47 25 0:47 / /mnt/x rw - ceph 10.0.0.1:/ rw", true, ""},
      {"47 25 0:47 / /mnt/x rw - ceph 10.0.0.1:/ rw", false,
       "measured between the two workstations, record locks do not keep copies apart (no: "
       "measured)"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.MountInfo);
    CheckGroup group;
    const auto mount = ParseMountInfoLine(c.MountInfo);
    // The second probe answer is worked out from the mount's own verdict, so the second check
    // passes in every case and only the measured outcome can move the third.
    JudgeSharingSupport(mount, LocalDisk, Installed(true),
                        Installed(JudgeLockReach(mount).Reach == LockReach::EveryMachine), group,
                        Measured(c.MeasuredPasses));
    ASSERT_EQ(group.Checks.size(), 3u);
    EXPECT_TRUE(group.Checks[1].Passed);
    EXPECT_EQ(group.Checks[2].Passed, c.MeasuredPasses);
    ASSERT_EQ(group.Warnings.size(), *c.Warning == '\0' ? 0u : 1u);
    if (*c.Warning != '\0') {
      EXPECT_TRUE(group.Warnings[0].starts_with(c.Warning)) << group.Warnings[0];
    }
  }
}

// Where the client keeps locks under a lease now and then, a pass between
// two workstations, on either side's mount, is no proof; a failure is.
TEST(SharingSupport, APassOnALeasingSmbMountSettlesNothing) {
  // Without nolease the client may keep locks to itself for a while, so a passing run may simply
  // have missed such a moment. The Nolease line differs in that one option, and there a pass
  // counts.
  const char* const Leasing = "46 25 0:46 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1";
  const char* const Nolease = "46 25 0:46 / /mnt/smb rw - cifs //srv/share rw,vers=3.1.1,nolease";
  const char* const Nfs = "40 25 0:40 / /mnt/nfs rw - nfs4 srv:/export rw,vers=4.2";
  const struct {
    const char* Here;
    // One leasing side is enough to undo a pass: with NFS here and leasing SMB there, the answer
    // becomes "cannot tell" and the warning names the peer's mount instead of this folder's.
    const char* There;
    bool MeasuredPasses;
    bool Passes;
    const char* Got;
    const char* Warning;
  } Cases[] = {
      {Leasing, Leasing, true, false, "cannot tell: every lock check between the two workstations",
       "every lock check between the two workstations passed, but that does not show that record "
       "locks always keep copies apart on the mount of this folder (SMB without nolease"},
      {Leasing, Leasing, false, false, "no: measured",
       "measured between the two workstations, record locks do not keep copies apart (no: "
       "measured)"},
      {Nfs, Leasing, true, false, "cannot tell: ",
       "every lock check between the two workstations passed, but that does not show that record "
       "locks always keep copies apart on the peer's mount (SMB without nolease"},
      {Nolease, Nolease, true, true, "yes: measured", ""},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(std::string(c.Here) + " / " + c.There);
    CheckGroup group;
    const auto mount = ParseMountInfoLine(c.Here);
    // The last argument is the verdict on the peer's mount; without it a leasing mount on the
    // other side would go unnoticed, as nothing in the folder's own line shows it.
    JudgeSharingSupport(mount, LocalDisk, Installed(true),
                        Installed(JudgeLockReach(mount).Reach == LockReach::EveryMachine), group,
                        Measured(c.MeasuredPasses), JudgeLockReach(ParseMountInfoLine(c.There)));
    ASSERT_EQ(group.Checks.size(), 3u);
    EXPECT_TRUE(group.Checks[1].Passed);
    EXPECT_EQ(group.Checks[2].Passed, c.Passes);
    EXPECT_TRUE(group.Checks[2].Got.starts_with(c.Got)) << group.Checks[2].Got;
    ASSERT_EQ(group.Warnings.size(), *c.Warning == '\0' ? 0u : 1u);
    if (*c.Warning != '\0') {
      EXPECT_TRUE(group.Warnings[0].starts_with(c.Warning)) << group.Warnings[0];
    }
  }
  // Alone, it does not send the tester to --peer for a proof it cannot give.
  CheckGroup alone;
  // No measured outcome and no peer verdict are passed, as in a run on one workstation.
  JudgeSharingSupport(ParseMountInfoLine(Leasing), LocalDisk, Installed(true), Installed(false),
                      alone);
  // The rclone mount above does get the advice to run with a peer, because a measurement can
  // settle that case; on a leasing mount a pass would still leave the question open.
  EXPECT_EQ(alone.Checks[2].Got.find("run with --peer from"), std::string::npos)
      << alone.Checks[2].Got;
  ASSERT_EQ(alone.Warnings.size(), 1u);
  EXPECT_EQ(alone.Warnings[0].find("run sharelock-check with --peer"), std::string::npos)
      << alone.Warnings[0];
}

}  // namespace
