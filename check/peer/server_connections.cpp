/*
 * Finds how often the kernel connected to a mount's server by picking the counter text for the
 * mount's type and adding up the numbers in it. Text without the expected words adds nothing, so 0
 * can mean no connections or nothing to read.
 */
#include "check/peer/server_connections.h"

#include <cstdlib>

namespace sharelock::peer {

namespace {

// Copies because strtoull needs a terminated string; 24 characters hold the 20 digits a 64-bit
// number can have, and parsing stops at the first non-digit.
std::uint64_t NumberAt(std::string_view text, std::size_t at) {
  return std::strtoull(std::string(text.substr(at, 24)).c_str(), nullptr, 10);
}

}  // namespace

std::uint64_t NfsConnectsIn(std::string_view mountstats, const std::string& mountPoint) {
  std::uint64_t connects = 0;
  for (const std::string_view line :
       files::MountStatsLines(mountstats, mountPoint, {"nfs", "nfs4"})) {
    // "xprt: tcp PORT BINDS CONNECTS ...": a mount may have several.
    const std::size_t xprt = line.find("xprt:");
    if (xprt == std::string_view::npos) continue;
    std::size_t at = line.find_first_not_of(" \t", xprt + 5);
    if (at == std::string_view::npos || line.substr(at, 3) != "tcp") continue;
    // Steps over tcp, the port and the binds: from "tcp 875 1 3" it stops at the 3.
    for (int field = 0; field < 3 && at != std::string_view::npos; ++field) {
      at = line.find_first_of(" \t", at);
      if (at != std::string_view::npos) at = line.find_first_not_of(" \t", at);
    }
    if (at != std::string_view::npos) connects += NumberAt(line, at);
  }
  return connects;
}

std::uint64_t SmbReconnectsIn(std::string_view stats) {
  // "3 session 8 share reconnects"
  const std::size_t session = stats.find(" session ");
  const std::size_t share = stats.find(" share reconnects");
  if (session == std::string_view::npos || share == std::string_view::npos || share < session) {
    return 0;
  }
  // The first number stands before the word, so this goes back to its line's start; the sample
  // gives 3 + 8 = 11.
  const std::size_t line = stats.rfind('\n', session);
  const std::size_t first = line == std::string_view::npos ? 0 : line + 1;
  return NumberAt(stats, first) + NumberAt(stats, session + 9);
}

std::uint64_t ConnectionsMade(const files::MountEntry& mount) {
  if (mount.FsType == "nfs" || mount.FsType == "nfs4") {
    return NfsConnectsIn(files::KernelFileText("/proc/self/mountstats"), mount.MountPoint);
  }
  if (mount.FsType == "cifs" || mount.FsType == "smb3")
    return SmbReconnectsIn(files::KernelFileText("/proc/fs/cifs/Stats"));
  return 0;
}

}  // namespace sharelock::peer
