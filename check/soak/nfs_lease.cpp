#include "check/soak/nfs_lease.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace sharelock::check {

namespace {

// Mount points as the kernel writes them in mountstats.
std::string Escaped(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    switch (c) {
      case ' ':
        escaped += "\\040";
        break;
      case '\t':
        escaped += "\\011";
        break;
      case '\n':
        escaped += "\\012";
        break;
      case '\\':
        escaped += "\\134";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

int LeaseIn(std::string_view line) {
  constexpr std::string_view Key = "lease_time=";
  const std::size_t at = line.find(Key);
  if (at == std::string_view::npos) return 0;
  int seconds = 0;
  const char* from = line.data() + at + Key.size();
  const auto [end, error] = std::from_chars(from, line.data() + line.size(), seconds);
  return error == std::errc() && end != from && seconds > 0 ? seconds : 0;
}

}  // namespace

int LeaseInMountStats(std::string_view mountStats, const std::string& mountPoint) {
  const std::string device = " mounted on " + Escaped(mountPoint) + " with fstype nfs4 ";
  bool inMount = false;
  while (!mountStats.empty()) {
    const std::size_t end = std::min(mountStats.find('\n'), mountStats.size());
    const std::string_view line = mountStats.substr(0, end);
    mountStats.remove_prefix(std::min(end + 1, mountStats.size()));
    if (line.starts_with("device ")) {
      inMount = line.find(device) != std::string_view::npos;
    } else if (inMount && line.find("nfsv4:") != std::string_view::npos) {
      return LeaseIn(line);
    }
  }
  return 0;
}

int NfsLeaseSeconds(const std::optional<files::MountEntry>& mount) {
  if (!mount || mount->FsType != "nfs4") return 0;
  std::ifstream file("/proc/self/mountstats");
  std::ostringstream text;
  text << file.rdbuf();
  return LeaseInMountStats(text.str(), mount->MountPoint);
}

}  // namespace sharelock::check
