#include "check/peer/server_connections.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sharelock::peer {

namespace {

// Without a stream, as the mount list is read.
std::string FileText(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[8192];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// A mount point as the kernel writes it in mountstats: blank, tab, newline
// and backslash in octal.
std::string Escaped(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      escaped += octal;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::uint64_t NumberAt(std::string_view text, std::size_t at) {
  return std::strtoull(std::string(text.substr(at, 24)).c_str(), nullptr, 10);
}

}  // namespace

std::uint64_t NfsConnectsIn(std::string_view mountstats, const std::string& mountPoint) {
  const std::string head = " mounted on " + Escaped(mountPoint) + " with fstype nfs";
  std::uint64_t connects = 0;
  bool inMount = false;
  std::size_t start = 0;
  while (start < mountstats.size()) {
    std::size_t end = mountstats.find('\n', start);
    if (end == std::string_view::npos) end = mountstats.size();
    const std::string_view line = mountstats.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("device ")) {
      inMount = line.find(head) != std::string_view::npos;
      continue;
    }
    // "xprt: tcp PORT BINDS CONNECTS ...": a mount may have several.
    const std::size_t xprt = line.find("xprt:");
    if (!inMount || xprt == std::string_view::npos) continue;
    std::size_t at = line.find_first_not_of(" \t", xprt + 5);
    if (at == std::string_view::npos || line.substr(at, 3) != "tcp") continue;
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
  const std::size_t line = stats.rfind('\n', session);
  const std::size_t first = line == std::string_view::npos ? 0 : line + 1;
  return NumberAt(stats, first) + NumberAt(stats, session + 9);
}

std::uint64_t ConnectionsMade(const files::MountEntry& mount) {
  if (mount.FsType == "nfs" || mount.FsType == "nfs4") {
    return NfsConnectsIn(FileText("/proc/self/mountstats"), mount.MountPoint);
  }
  if (mount.FsType == "cifs" || mount.FsType == "smb3")
    return SmbReconnectsIn(FileText("/proc/fs/cifs/Stats"));
  return 0;
}

}  // namespace sharelock::peer
