#pragma once

// The mounts of this process, as /proc/self/mountinfo lists them, and what
// they say about record locks between machines. Pure parsing apart from
// MountOf, which reads the list and the path's folders (never the file),
// and MountOfOpenFile, which reads the list and asks the kernel about the
// descriptor.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sharelock::files {

struct MountEntry {
  std::string MountPoint;  // unescaped (\040 and the like)
  std::string FsType;      // "nfs", "nfs4", "cifs", "ext4", "fuse.sshfs", ...
  std::string Source;      // the server's export or share for network mounts
  // The per-mount options, then the file system's own (super) options.
  std::vector<std::string> Options;
  unsigned DeviceMajor = 0;
  unsigned DeviceMinor = 0;
};

// One line of mountinfo; nothing when it is not one.
std::optional<MountEntry> ParseMountInfoLine(std::string_view line);

// Every well-formed line of a mountinfo text, in order.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

bool HasMountOption(const MountEntry& mount, std::string_view option);

// The mount in `mounts` that an absolute, canonical `path` lies on: the
// longest mount point that contains it, the later one of equals (it covers
// the earlier). When `device` is given, mounts of that device come first.
std::optional<MountEntry> MountContaining(const std::vector<MountEntry>& mounts,
                                          const std::string& path,
                                          std::optional<std::pair<unsigned, unsigned>> device);

// The mounts of this process, as they are now.
std::vector<MountEntry> CurrentMounts();

// A file of the kernel's (/proc) read whole; empty where it cannot be read.
std::string KernelFileText(const char* path);

// The lines of the mount at `mountPoint` in a /proc/self/mountstats text
// (those below its "device" line), where its type is one of `fsTypes`.
std::vector<std::string_view> MountStatsLines(std::string_view mountStats,
                                              const std::string& mountPoint,
                                              std::initializer_list<std::string_view> fsTypes);

// An open's path as the kernel knows it now; empty when it cannot be read.
std::string PathOfDescriptor(int descriptor);

// The mount that `path` (a file or folder, existing or not) lies on.
std::optional<MountEntry> MountOf(const std::string& path);

// The mount that an open file lies on, found from its descriptor alone:
// nothing is opened, and no folder of a network mount is looked up.
std::optional<MountEntry> MountOfOpenFile(int descriptor);

// The same among `mounts` (as CurrentMounts gives them), so that one
// reading of the list serves several questions.
std::optional<MountEntry> MountOfOpenFile(int descriptor, const std::vector<MountEntry>& mounts);

// Whether record locks on the mount must belong to the process (F_SETLK)
// rather than to the open: SMB with byte-range locks on the server. Once the
// locks are there (another workstation has the file open), the server
// refuses the holder's own writes inside an open's lock, and lets them
// through inside a process's. The process's locks cost nothing there: on SMB
// closing any descriptor of the file drops the process's locks anyway, and
// the client still keeps two opens of one process from each other's locks.
bool WantsProcessRecordLocks(const MountEntry& mount);

}  // namespace sharelock::files
