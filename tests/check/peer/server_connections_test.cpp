// The counts of connections made to a file server, read from the kernel's
// texts as a Linux 6.1 client writes them.

#include "check/peer/server_connections.h"

#include <gtest/gtest.h>

namespace {

using namespace sharelock::peer;

// The third number after tcp is the connect count: /mnt/nfs42 has 12 and 3, so 15 in all. The udp
// line has 70 in that place, which must not be counted. The kernel writes a space in a mount point
// as \040, hence the doubled backslash.
constexpr char MountStats[] =
    "device lab mounted on /var/lib/nfs with fstype 9p\n"
    "device 10.99.0.10:/ mounted on /mnt/nfs42 with fstype nfs4 statvers=1.1\n"
    "\topts:\trw,vers=4.2,hard,proto=tcp\n"
    "\txprt:\ttcp 0 0 12 7 4 13099 13094 0 61145 0 3 201 819\n"
    "\txprt:\ttcp 0 0 3 7 4 99 99 0 100 0 3 2 8\n"
    "device 10.99.0.10:/srv/share mounted on /mnt/nfs3 with fstype nfs statvers=1.1\n"
    "\txprt:\ttcp 670 1 7 0 0 3863 3862 0 5567 0 2 14 39\n"
    "device 10.99.0.10:/srv/share mounted on /mnt/nfs\\040three with fstype nfs statvers=1.1\n"
    "\txprt:\ttcp 670 1 9 0 0 3863 3862 0 5567 0 2 14 39\n"
    "device 10.99.0.10:/srv/share mounted on /mnt/nfs-udp with fstype nfs statvers=1.1\n"
    "\txprt:\tudp 0 1 70 70 0 70 0 0 0\n"
    "device 10.99.0.10:/srv/share mounted on /mnt/nfs3-copy with fstype nfs statvers=1.1\n";

// A mount point must match whole, since /mnt/nfs3-copy begins with /mnt/nfs3, and a mount without
// a transport line gives 0.
TEST(ServerConnections, NfsTransportConnectsOfTheMountAlone) {
  const struct {
    std::string MountPoint;
    std::uint64_t Connects;
  } cases[] = {
      {"/mnt/nfs42", 15},                          // two transports (nconnect)
      {"/mnt/nfs3", 7},                            // not also /mnt/nfs3-copy's
      {"/mnt/nfs three", 9}, {"/mnt/nfs-udp", 0},  // no connections to count
      {"/mnt/nfs3-copy", 0}, {"/var/lib/nfs", 0}, {"/mnt/none", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NfsConnectsIn(MountStats, c.MountPoint), c.Connects) << c.MountPoint;
  }
}

TEST(ServerConnections, SmbSessionAndShareReconnects) {
  // Sessions and shares are added, 3 + 8 = 11; the other numbers in the text, such as the 1 after
  // CIFS Session, stay out.
  EXPECT_EQ(SmbReconnectsIn("Resources in use\nCIFS Session: 1\n\n3 session 8 share reconnects\n"
                            "Total vfs operations: 7178 maximum at one time: 3\n"),
            11u);
  EXPECT_EQ(SmbReconnectsIn("0 session 0 share reconnects\n"), 0u);
  // Without the reconnects line the count is 0, as for an empty text.
  EXPECT_EQ(SmbReconnectsIn("Resources in use\n"), 0u);
  EXPECT_EQ(SmbReconnectsIn(""), 0u);
}

}  // namespace
