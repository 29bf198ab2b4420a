#pragma once

// The opens of this machine on a file and the locks they hold, found through
// the processes' descriptors: each descriptor in /proc/PID/fd that leads to
// the file (by device and inode), and the "lock:" lines of its fdinfo. The
// cost depends on the machine's descriptors and the file's own locks, never
// on the other files' locks. OFD locks carry no PID; the descriptor that
// holds one ties it to its processes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "locks/kernel_locks.h"
#include "locks/lock_test_walk.h"

namespace sharelock::locks {

struct LocalProcess {
  long Pid = 0;
  std::string Command;  // the program's name and its arguments: "sharelock A"
  std::string User;     // the login name, or the number where there is none
  bool operator==(const LocalProcess&) const = default;
};

// The file as stat shows it (on btrfs st_dev is the subvolume's).
struct StatIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
};

// A descriptor open on the file, with the locks its fdinfo shows: those of
// its open (OFD, FLOCK) and those of its process taken through it (POSIX).
struct FoundDescriptor {
  long Pid = 0;
  long Number = 0;
  std::vector<KernelLock> Locks;
  bool operator==(const FoundDescriptor&) const = default;
};

struct DescriptorSearch {
  std::vector<FoundDescriptor> Descriptors;  // by PID, then number
  // A process whose descriptors this user may not look at (another user's):
  // its locks are only in the kernel's table.
  bool SomeUnseen = false;
  bool Whole = true;  // every process searched, none left once enough were found
};

// What lets a search end before every process is searched: the locks a
// walk of lock tests found on the file (each range once). It ends once the
// opens found hold all of them, each open alone on the bytes of its shared
// locks (which a lock test through that open tells), so that no unfound
// open can hold one of them too.
struct SearchEnd {
  std::vector<FoundLock> Locks;
};

// Every process's descriptors but this one's, or `onlyProcess`'s alone;
// with `end`, those with fewest descriptors first, until it is reached.
DescriptorSearch FindDescriptors(const StatIdentity& file, std::optional<long> onlyProcess,
                                 const SearchEnd* end = nullptr);

// The lock lines of the same descriptors now; false when one of them has
// closed or no longer leads to the file.
bool ReadDescriptorsAgain(std::vector<FoundDescriptor>& descriptors, const StatIdentity& file);

struct LocalOpen {
  std::vector<LocalProcess> Processes;  // one, or several sharing the open
  // The open's locks, then the POSIX locks its processes took through it,
  // each of those the process's own (its PID in the lock).
  std::vector<KernelLock> Locks;
};

// The descriptors gathered into opens (a dup, or one inherited by a child,
// is the same open): only those that hold a lock.
std::vector<LocalOpen> OpensOf(const std::vector<FoundDescriptor>& descriptors);

// What /proc says of one process; an empty command when it is gone.
LocalProcess DescribeProcess(long pid);

}  // namespace sharelock::locks
