// A machine whose connection to its file server is made again while it
// serves: the link wraps the count of connections with this stand-in, which
// counts one more from its fourth question on. A soak asks once before it
// starts, then about once a second, and once more at its end.

#include <cstdint>

#include "check/peer/server_connections.h"

using sharelock::files::MountEntry;

extern "C" std::uint64_t __real__ZN9sharelock4peer15ConnectionsMadeERKNS_5files10MountEntryE(
    const MountEntry& mount);

extern "C" std::uint64_t __wrap__ZN9sharelock4peer15ConnectionsMadeERKNS_5files10MountEntryE(
    const MountEntry& mount) {
  static int asked = 0;
  ++asked;
  return __real__ZN9sharelock4peer15ConnectionsMadeERKNS_5files10MountEntryE(mount) +
         (asked >= 4 ? 1 : 0);
}
