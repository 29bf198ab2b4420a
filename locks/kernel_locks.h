#pragma once

// The kernel's own table of file locks, as /proc/locks lists it and as the
// "lock:" lines of /proc/PID/fdinfo/FD repeat it for one open. Pure parsing
// apart from ReadKernelLocks and ProcFileText.
//
// Every read() of /proc/locks walks the whole machine's table from its head
// and slows other processes' lock calls meanwhile, so the table is read at
// most once for a listing, and only where the holders cannot be found
// through their descriptors (twice over where it comes in several reads).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sharelock::locks {

// A file as the lock table names it: the device of its file system's
// superblock (mountinfo's major:minor, not st_dev, which differs on btrfs
// subvolumes) and its inode.
struct FileIdentity {
  unsigned DeviceMajor = 0;
  unsigned DeviceMinor = 0;
  std::uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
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
  auto operator<=>(const KernelLock&) const = default;
};

// One line of /proc/locks, or of fdinfo with its "lock:" in front; nothing
// when it is neither.
std::optional<KernelLock> ParseLockLine(std::string_view line);

// The held byte-range and whole-file locks in a lock-table text: waiting
// requests and leases left out; only those on `file` when it is given (an
// fdinfo text holds only its own file's).
std::vector<KernelLock> HeldLocks(std::string_view text,
                                  const std::optional<FileIdentity>& file = std::nullopt);

// One reading of /proc/locks for one file. Each read() walks the table
// afresh from its head, so that while the table changes elsewhere a later
// read can show a line again, or leave one out. A table that comes in
// several reads is read in two passes, taken together.
struct TableReading {
  // Each lock as often as one read showed it: never more than were held.
  std::vector<KernelLock> Locks;
  // Each lock that several reads of one pass showed, once: the same lock
  // again, or an equal lock of another open that `Locks` counts as one
  // with it.
  std::vector<KernelLock> InSeveralReads;
  // Whether it is a true picture of the table: it came in one read. Where
  // not, equal locks in different reads count as one.
  bool Exact = true;
  // Whether every lock held all along is in it: it came in one read, or the
  // second pass showed each seam of the first inside one of its reads.
  // Where not (or where the table could not be read), a lock can be missing.
  bool Complete = true;
  bool operator==(const TableReading&) const = default;
};

// The held locks on `file` in a reading given as the text of each read(),
// pass by pass.
TableReading LocksOfReading(const std::vector<std::vector<std::string_view>>& passes,
                            const FileIdentity& file);

// The same, from one reading of /proc/locks now: a second pass where the
// first came in several reads.
TableReading ReadKernelLocks(const FileIdentity& file);

// Everything in a /proc file, into `text` (its memory kept for the next);
// false when it cannot be read.
bool ReadProcFile(const std::string& path, std::string& text);

// The same, as a new text; empty when it cannot be read.
std::string ProcFileText(const std::string& path);

}  // namespace sharelock::locks
