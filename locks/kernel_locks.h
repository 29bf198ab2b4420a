#pragma once

// The kernel's own table of file locks, as /proc/locks lists it and as the
// "lock:" lines of /proc/PID/fdinfo/FD repeat it for one open. Pure parsing
// apart from ReadKernelLocks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file as the lock table names it: its device and inode.
struct FileIdentity {
  unsigned DeviceMajor = 0;
  unsigned DeviceMinor = 0;
  std::uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct KernelLock {
  std::string Kind;  // "OFDLCK", "POSIX", "FLOCK", "LEASE", ...
  bool Exclusive = false;
  bool Waiting = false;  // "->": asked for and waiting, not held
  long Pid = -1;         // -1 where the lock belongs to an open, not a process
  FileIdentity File;
  std::uint64_t Start = 0;
  std::optional<std::uint64_t> Last;  // the last byte; nothing: to the end of any file
  bool operator==(const KernelLock&) const = default;
};

// One line of /proc/locks, or of fdinfo with its "lock:" in front; nothing
// when it is neither.
std::optional<KernelLock> ParseLockLine(std::string_view line);

// The held byte-range and whole-file locks on `file` in a lock-table text:
// waiting requests and leases left out.
std::vector<KernelLock> LocksOnFile(std::string_view text, const FileIdentity& file);

// The same, read from /proc/locks now.
std::vector<KernelLock> ReadKernelLocks(const FileIdentity& file);

// Everything in a small /proc file; empty when it cannot be read.
std::string ProcFileText(const std::string& path);
