// The NFSv4 lease read from mountstats as the lab's workstations write it.

#include "check/soak/nfs_lease.h"

#include <gtest/gtest.h>

#include "tests/support/common/temp_folder.h"

using namespace sharelock::check;
using namespace sharelock::test_support;

namespace {

// Holds a sample of mountstats and checks which mount points yield a lease time from it.
// LeaseInMountStats works on this text alone, while NfsLeaseSeconds is tried with a real local
// mount and with no mount at all; 0 stands for no lease in both.
const char MountStats[] =
    "device proc mounted on /proc with fstype proc\n"
    "device 10.99.0.10:/ mounted on /mnt/nfs42 with fstype nfs4 statvers=1.1\n"
    "\topts:\trw,vers=4.2,rsize=131072,wsize=131072,namlen=255,hard,proto=tcp,local_lock=none\n"
    "\tage:\t2264\n"
    "\tnfsv4:\tbm0=0xfdffbfff,bm1=0x40fdbe3e,bm2=0x60803,acl=0x3,sessions,pnfs=not "
    "configured,lease_time=15,lease_expired=0\n"
    "\tsec:\tflavor=1,pseudoflavor=1\n"
    "device 10.99.0.10:/ mounted on /mnt/my\\040share with fstype nfs4 statvers=1.1\n"
    "\tnfsv4:\tbm0=0xfdffbfff,acl=0x3,lease_time=90,lease_expired=0\n"
    "device 10.99.0.10:/srv/share mounted on /mnt/nfs3 with fstype nfs statvers=1.1\n"
    "\tnfsv4:\tlease_time=15\n"
    "device 10.99.0.10:/ mounted on /mnt/odd with fstype nfs4 statvers=1.1\n"
    "\tnfsv4:\tbm0=0x1,lease_time=x\n";

TEST(NfsLease, ReadFromMountStats) {
  const struct {
    const char* MountPoint;
    int Seconds;
  } cases[] = {
      {"/mnt/nfs42", 15}, {"/mnt/my share", 90}, {"/mnt/nfs3", 0},
      {"/mnt/odd", 0},    {"/mnt/nfs4", 0},      {"/proc", 0},
  };
  // The nfs3 entry has a lease_time too, but its fstype is nfs, so 0 is expected.
  for (const auto& test : cases) {
    EXPECT_EQ(LeaseInMountStats(MountStats, test.MountPoint), test.Seconds) << test.MountPoint;
  }
}

TEST(NfsLease, NoneOnALocalFolder) {
  TempFolder folder;
  EXPECT_EQ(NfsLeaseSeconds(sharelock::files::MountOf(folder.Path())), 0);
  EXPECT_EQ(NfsLeaseSeconds(std::nullopt), 0);
}

}  // namespace
