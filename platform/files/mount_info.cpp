/*
 * Turns the kernel's mount list into MountEntry values and picks the one that a path or an open
 * descriptor lies on. CurrentMounts reads the list afresh on each call and ParseMountInfo splits
 * it; nothing is cached. MountOf and MountOfOpenFile each work out a path and a device number, and
 * MountContaining makes the choice for both. MountStatsLines searches a second kernel text, which
 * the caller supplies, by mount point and type.
 */
#include "platform/files/mount_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace sharelock::files {

namespace {

// The fields are views into the line, so its text must outlive them. Repeated blanks give no empty
// field.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes blank, tab, line feed and backslash as \ and three octal
// digits.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    // An escape cut short or with a digit above 7 is copied as it stands.
    if (field[at] == '\\' && at + 3 < field.size() && IsOctalDigit(field[at + 1]) &&
        IsOctalDigit(field[at + 2]) && IsOctalDigit(field[at + 3])) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
      text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                (field[at + 3] - '0'));
      at += 3;
    } else {
      text += field[at];
    }
  }
  return text;
}

void AppendOptions(std::string_view list, std::vector<std::string>& options) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    // Split first, unescaped after, so that a comma written as \054 stays inside its option.
    if (end > start) options.push_back(Unescaped(list.substr(start, end - start)));
    start = end + 1;
  }
}

bool ParseDevice(std::string_view field, unsigned& major, unsigned& minor) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  // strtoul needs a terminated string, which a view does not promise.
  const std::string text(field);
  char* end = nullptr;
  major = static_cast<unsigned>(std::strtoul(text.c_str(), &end, 10));
  if (end != text.c_str() + colon) return false;
  minor = static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, &end, 10));
  // Without the second test "8:" would pass with minor 0, since strtoul stops at once at the end
  // of the text.
  return end == text.c_str() + text.size() && colon + 1 < text.size();
}

bool Contains(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return true;
  // The character after the prefix must be a slash: /mnt/a contains /mnt/a/x but not /mnt/ab.
  return path.starts_with(mountPoint) &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The canonical form of a path that may not exist yet: its deepest existing
// folder made canonical, the rest appended as given.
std::string CanonicalPath(const std::string& path) {
  std::string existing = path;
  std::string rest;
  // Each pass moves the last component from existing to rest. With only /srv there, /srv/new/a.dat
  // leaves rest as /a.dat, then /new/a.dat, and /srv resolves.
  for (;;) {
    if (char* resolved = realpath(existing.c_str(), nullptr)) {
      std::string canonical(resolved);
      std::free(resolved);
      if (rest.empty()) return canonical;
      // The rest starts with a slash already, so appending it to the root would double it.
      return canonical == "/" ? rest : canonical + rest;
    }
    const std::size_t slash = existing.find_last_of('/');
    // Nothing is left to strip; without this the loop would not end.
    if (existing == "." || existing == "/") return path;
    if (slash == std::string::npos) {
      // A relative path has run out of slashes, so the working folder is resolved in its place.
      rest = "/" + existing + rest;
      existing = ".";
      continue;
    }
    rest = existing.substr(slash) + rest;
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
}

bool IsSmb(const MountEntry& mount) { return mount.FsType == "cifs" || mount.FsType == "smb3"; }

// A mount point as the kernel writes it in mountstats: blank, tab, newline
// and backslash in octal.
std::string MountStatsEscaped(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      // Room for the backslash, three digits and the terminating zero.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      escaped += octal;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::pair<unsigned, unsigned> DeviceOf(const struct stat& status) {
  return {major(status.st_dev), minor(status.st_dev)};
}

}  // namespace

// In "25 1 8:2 / /data rw shared:1 - ext4 /dev/sda2 rw" the device is field 2 counted from zero,
// the mount point field 4 and its options field 5; type, source and super options follow the dash.
std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
  const auto fields = Fields(line);
  // The number of optional fields before the dash varies, so what follows it can only be found
  // from the dash.
  const auto separator = std::find(fields.begin(), fields.end(), "-");
  if (separator == fields.end() || std::distance(fields.begin(), separator) < 6 ||
      std::distance(separator, fields.end()) < 4) {
    return std::nullopt;
  }
  MountEntry mount;
  if (!ParseDevice(fields[2], mount.DeviceMajor, mount.DeviceMinor)) return std::nullopt;
  mount.MountPoint = Unescaped(fields[4]);
  AppendOptions(fields[5], mount.Options);
  mount.FsType = Unescaped(separator[1]);
  mount.Source = Unescaped(separator[2]);
  AppendOptions(separator[3], mount.Options);
  return mount;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (auto mount = ParseMountInfoLine(text.substr(start, end - start))) {
      mounts.push_back(std::move(*mount));
    }
    start = end + 1;
  }
  return mounts;
}

// Compares whole options: one with a value, such as vers=3.0, must be asked for with it.
bool HasMountOption(const MountEntry& mount, std::string_view option) {
  return std::find(mount.Options.begin(), mount.Options.end(), option) != mount.Options.end();
}

// A device match outranks length. For /data/x with / on 8:1 and /data on 8:2, device 8:1 gives /,
// while no device, or one that no candidate has, gives /data.
std::optional<MountEntry> MountContaining(const std::vector<MountEntry>& mounts,
                                          const std::string& path,
                                          std::optional<std::pair<unsigned, unsigned>> device) {
  const MountEntry* best = nullptr;
  bool bestOnDevice = false;
  for (const auto& mount : mounts) {
    if (!Contains(mount.MountPoint, path)) continue;
    const bool onDevice =
        device && device->first == mount.DeviceMajor && device->second == mount.DeviceMinor;
    if (best != nullptr) {
      if (bestOnDevice && !onDevice) continue;
      // Strictly shorter, so that a later mount of equal length replaces the earlier one.
      if (bestOnDevice == onDevice && mount.MountPoint.size() < best->MountPoint.size()) continue;
    }
    best = &mount;
    bestOnDevice = onDevice;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// Read without a stream: a stream that cannot open, as when descriptors
// run short, leaves an object the sanitizers take for a broken one.
std::string KernelFileText(const char* path) {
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

std::vector<MountEntry> CurrentMounts() {
  return ParseMountInfo(KernelFileText("/proc/self/mountinfo"));
}

std::vector<std::string_view> MountStatsLines(std::string_view mountStats,
                                              const std::string& mountPoint,
                                              std::initializer_list<std::string_view> fsTypes) {
  // The words on both sides fix where the mount point ends: /a does not match a line for /a/b.
  const std::string head = " mounted on " + MountStatsEscaped(mountPoint) + " with fstype ";
  std::vector<std::string_view> lines;
  bool inMount = false;
  while (!mountStats.empty()) {
    const std::size_t end = std::min(mountStats.find('\n'), mountStats.size());
    const std::string_view line = mountStats.substr(0, end);
    // The last line may have no line feed, and removing more than is left would be undefined.
    mountStats.remove_prefix(std::min(end + 1, mountStats.size()));
    if (!line.starts_with("device ")) {
      if (inMount) lines.push_back(line);
      continue;
    }
    const std::size_t at = line.find(head);
    // Each device line ends the block before it, whether or not it starts a wanted one.
    inMount = false;
    if (at == std::string_view::npos) continue;
    std::string_view type = line.substr(at + head.size());
    // Further words may follow the type; without a blank, npos keeps the whole rest.
    type = type.substr(0, type.find(' '));
    inMount = std::find(fsTypes.begin(), fsTypes.end(), type) != fsTypes.end();
  }
  return lines;
}

// Canonical already.
std::string PathOfDescriptor(int descriptor) {
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  std::string path(4096, '\0');
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0) return {};
  // readlink writes no terminating zero; its result alone tells the length.
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::optional<MountEntry> MountOf(const std::string& path) {
  const std::string canonical = CanonicalPath(path);
  std::optional<std::pair<unsigned, unsigned>> device;
  struct stat status {};
  // For a path that does not exist yet the device stays unset, and the mount points alone decide.
  if (stat(canonical.c_str(), &status) == 0) device = DeviceOf(status);
  return MountContaining(CurrentMounts(), canonical, device);
}

std::optional<MountEntry> MountOfOpenFile(int descriptor) {
  return MountOfOpenFile(descriptor, CurrentMounts());
}

std::optional<MountEntry> MountOfOpenFile(int descriptor, const std::vector<MountEntry>& mounts) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  return MountContaining(mounts, PathOfDescriptor(descriptor), DeviceOf(status));
}

bool WantsProcessRecordLocks(const MountEntry& mount) {
  // With nobrl the client sends no byte-range locks to the server, so the open may own them.
  return IsSmb(mount) && !HasMountOption(mount, "nobrl");
}

}  // namespace sharelock::files
