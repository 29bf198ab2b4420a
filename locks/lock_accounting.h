#pragma once

// Which locks of the kernel's table no open found through the descriptors
// accounts for: those of processes this user may not look at, and those no
// descriptor holds any more (an open kept by a mapping of the file).

#include <optional>
#include <vector>

#include "locks/kernel_locks.h"
#include "locks/local_opens.h"
#include "locks/lock_test_walk.h"

namespace sharelock::locks {

// The table's locks that neither search of the descriptors, taken before
// and after the table was read, shows, so that a lock taken meanwhile by
// an open that was found is its own. Each once: a reading of the table
// can repeat a line where it changes elsewhere, and an unseen holder is
// named by no one, so that its locks once each say all there is to say.
std::vector<KernelLock> Unaccounted(const std::vector<KernelLock>& table,
                                    const std::vector<LocalOpen>& before,
                                    const std::vector<LocalOpen>& after);

// What the kernel's table says of the file beyond the opens found.
struct TableAccount {
  TableReading Reading;
  std::vector<KernelLock> Unaccounted;
  std::vector<KernelLock> Seen;  // every lock of the reading and of the found opens
  // Locks that a lock test found on bytes that no reading showed a lock
  // on (anyone's, also where one process's alone are asked for), and the
  // first byte not tested when the time ran out.
  std::vector<FoundLock> LeftOut;
  std::optional<std::uint64_t> LeftOutCut;
  int Readings = 1;  // how often the table was read for this account
  // Where the table's name of the file is shared: the locks of the table that
  // no found open holds and a lock test could not tell from another file's.
  std::vector<KernelLock> MaybeAnotherFiles;
  // Shared locks of found opens, where processes are hidden and the reading
  // came in several reads: one of those may hold an equal lock that the
  // reading took for the same one shown again, or left out. A lock test
  // through the found open, where it can be asked, settles it.
  std::vector<KernelLock> Doubtful;
};

// How often the table is read at most while readings keep leaving locks out
// or leave a doubt.
inline constexpr int TableReadingsAtMost = 3;

struct TableQuestion {
  FileIdentity Table;   // the file as the table names it
  StatIdentity OnDisk;  // as stat names it
  std::optional<long> OnlyProcess;
  bool LockTests = false;  // whether lock tests through `Descriptor` tell what is held
  int Descriptor = -1;
  WalkDeadline Deadline;
  bool Hidden = false;  // whether some processes' descriptors may not be looked at
  bool Borrow = false;  // whether a found open may be borrowed for a lock test
  // Whether the table's name of the file may be another file's too: btrfs
  // gives each subvolume inode numbers of its own, while the table names
  // the file system's device.
  bool NameShared = false;
};

// One reading of the table accounted for; where it came in several reads
// (one may have left a lock out), the bytes that neither it nor the opens
// show a lock on are lock-tested.
TableAccount AccountForReading(const TableQuestion& question, TableReading reading,
                               const std::vector<FoundDescriptor>& descriptors,
                               const std::vector<LocalOpen>& opens);

// Reads the table and accounts for it, again while a lock test finds what a
// reading left out or a doubt remains, TableReadingsAtMost times in all.
// The tests of one reading stop after 25 ms (each walks all of the file's
// locks), which leaves the rest of the file untested; then the table is not
// read again, since the next walk would be cut as well.
TableAccount AccountForTable(const TableQuestion& question,
                             const std::vector<FoundDescriptor>& descriptors,
                             const std::vector<LocalOpen>& opens);

}  // namespace sharelock::locks
