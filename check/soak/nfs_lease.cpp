/*
 * Finds an NFSv4 mount's lease in the kernel's mount statistics: NfsLeaseSeconds fetches the text,
 * LeaseInMountStats picks the mount's first "nfsv4:" line, and LeaseIn reads the number there.
 */
#include "check/soak/nfs_lease.h"

#include <charconv>

namespace sharelock::check {

namespace {

int LeaseIn(std::string_view line) {
  constexpr std::string_view Key = "lease_time=";
  const std::size_t at = line.find(Key);
  if (at == std::string_view::npos) return 0;
  int seconds = 0;
  const char* from = line.data() + at + Key.size();
  const auto [end, error] = std::from_chars(from, line.data() + line.size(), seconds);
  // "lease_time=90,x" gives 90, as parsing stops at the comma; no digits, overflow or a negative
  // number give 0.
  return error == std::errc() && end != from && seconds > 0 ? seconds : 0;
}

}  // namespace

int LeaseInMountStats(std::string_view mountStats, const std::string& mountPoint) {
  for (const std::string_view line : files::MountStatsLines(mountStats, mountPoint, {"nfs4"})) {
    if (line.find("nfsv4:") != std::string_view::npos) return LeaseIn(line);
  }
  return 0;
}

int NfsLeaseSeconds(const std::optional<files::MountEntry>& mount) {
  if (!mount || mount->FsType != "nfs4") return 0;
  return LeaseInMountStats(files::KernelFileText("/proc/self/mountstats"), mount->MountPoint);
}

}  // namespace sharelock::check
