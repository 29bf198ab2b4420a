/*
 * Turns a folder into text naming its device and resolved path, and that text back into a mount.
 * The first half touches the folder and may be held by its file server; the second needs only the
 * text and the list of mounts, so the two can run in different processes. MountByPathText works
 * from the path as given.
 */
#include "check/run/folder_whereabouts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

using namespace sharelock::files;

namespace sharelock::check {

std::string FolderWhereabouts(const std::string& folder) {
  char* resolved = realpath(folder.c_str(), nullptr);
  struct stat status {};
  if (resolved == nullptr || stat(resolved, &status) != 0) {
    std::free(resolved);
    return {};
  }
  std::string text = std::to_string(major(status.st_dev)) + " " +
                     std::to_string(minor(status.st_dev)) + "\n" + resolved;
  std::free(resolved);
  return text;
}

std::optional<MountEntry> MountOfWhereabouts(const std::string& whereabouts) {
  // Only the first newline divides, so a path that holds newlines survives. "8 1\n/srv/a" gives
  // end 3, and the second number must stop exactly there.
  const std::size_t end = whereabouts.find('\n');
  if (end == std::string::npos) return std::nullopt;
  char* after = nullptr;
  const unsigned long major = std::strtoul(whereabouts.c_str(), &after, 10);
  const unsigned long minor = std::strtoul(after, &after, 10);
  if (after != whereabouts.c_str() + end) return std::nullopt;
  return MountContaining(
      CurrentMounts(), whereabouts.substr(end + 1),
      std::pair<unsigned, unsigned>{static_cast<unsigned>(major), static_cast<unsigned>(minor)});
}

std::optional<MountEntry> MountByPathText(const std::string& folder) {
  std::string path = folder;
  if (!path.starts_with('/')) {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) return std::nullopt;
    // From /srv, "data" becomes /srv/data; links and ".." stay unresolved, since resolving them
    // could mean asking the file server.
    path = std::string(here) + "/" + path;
  }
  return MountContaining(CurrentMounts(), path, std::nullopt);
}

}  // namespace sharelock::check
