#pragma once

// The kernel's own table of file locks, as /proc/locks lists it and as the
// "lock:" lines of /proc/PID/fdinfo/FD repeat it for one open. Pure parsing
// apart from ReadKernelLocks.

#include <cstddef>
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

// /proc/locks as one read gives it: each read walks the kernel's table
// afresh from its start, one page at a time. A lock taken or dropped
// elsewhere between two reads shifts the rest of the table, so that a line
// at the seam shows twice or not at all.
using TableReading = std::vector<std::string>;  // the text of each read

// The locks on `file`, settled from several readings of the table: a line
// of this file seen again in a later part of one reading may be that line
// repeated, so each reading counts it once; the count is the highest of
// the readings. Where every reading is alike (a still table), two opens'
// equal locks either side of a seam are both taken.
std::vector<KernelLock> SettledLocks(const std::vector<TableReading>& readings,
                                     const FileIdentity& file);

// How often /proc/locks is read when it takes more than one read.
inline constexpr std::size_t TableReadings = 8;

// The locks on `file`, read from /proc/locks now.
std::vector<KernelLock> ReadKernelLocks(const FileIdentity& file);

// Everything in a /proc file, read by read; empty when it cannot be read.
TableReading ProcFileParts(const std::string& path);

// The same, joined.
std::string ProcFileText(const std::string& path);
