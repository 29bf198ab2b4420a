#include "platform/files/record_locks.h"

#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/files/errno_numbers.h"
#include "platform/files/error_numbers.h"
#include "platform/files/gate.h"
#include "platform/files/mount_info.h"
#include "platform/files/ofd_lock.h"
#include "platform/files/other_opens.h"
#include "platform/files/record_io.h"
#include "platform/run_error.h"

namespace sharelock::files {

namespace {

bool OverlapsOwnLock(const OpenFile& file, ByteRange range) {
  const auto& locked = file.LockedRanges;
  auto after = locked.lower_bound(range.End());
  if (after == locked.begin()) return false;
  const auto last = std::prev(after);
  return last->first + last->second > range.Start;
}

// The own lock that holds all of the range, or the table's end.
auto OwnLockHolding(const OpenFile& file, ByteRange range) {
  const auto& locked = file.LockedRanges;
  auto after = locked.upper_bound(range.Start);
  if (after == locked.begin()) return locked.end();
  const auto last = std::prev(after);
  return last->first + last->second >= range.End() ? last : locked.end();
}

bool InsideOwnLock(const OpenFile& file, ByteRange range) {
  return OwnLockHolding(file, range) != file.LockedRanges.end();
}

LockOwner RecordLockOwnerOf(OpenFile& file) {
  if (!file.RecordLockOwner) {
    // A mount that cannot be found (a chroot's root is often none) is
    // asked about as one of no known type.
    const auto mount = MountOfOpenFile(file.File.Get());
    const bool process = WantsProcessRecordLocks(mount.value_or(MountEntry{}));
    file.RecordLockOwner = process ? LockOwner::Process : LockOwner::Open;
  }
  return *file.RecordLockOwner;
}

// An open that cannot read asks where the file's data lies instead, which
// changes nothing: NFSv4.2 sends the question with the open's state and
// refuses it alike (EIO), SMB with the handle (EBADF). Any other refusal is
// no word: SMB refuses the question to a handle that cannot read (EACCES).
// NFSv4.0 and 4.1 answer it on the workstation, so there nothing tells.
void RefuseIfSeekSaysOpenLost(int descriptor, ByteRange range) {
  if (lseek(descriptor, static_cast<off_t>(range.Start), SEEK_DATA) >= 0) return;
  const int number = ErrorNumberFor(FileStep::Transferring, errno);
  if (MeansOpenLost(number)) RaiseError(number);
}

// The file system's own word on whether the open is gone: a read through
// it goes to the server, which refuses it once the open's state is lost
// (NFSv4 after the lease ran out: EIO, 57; an SMB handle the reconnect
// could not take back: EBADF, 51). A file system that keeps no state for
// the open gives no such word.
void RefuseIfOpenLost(const OpenFile& file, ByteRange range) {
  if (file.DescriptorReads) {
    ReadBytes(file.File.Get(), range);
  } else {
    RefuseIfSeekSaysOpenLost(file.File.Get(), range);
  }
}

// The server no longer holds a lock of this open: this machine forgets it
// too, so that the open's Unlock of it is refused as one of a lock not held.
void ForgetOwnLock(OpenFile& file, ByteRange range) {
  const auto lost = OwnLockHolding(file, range);
  Unlock(file.File.Get(), {lost->first, lost->second}, *file.RecordLockOwner);
  file.LockedRanges.erase(lost);
}

// Another open's lock over bytes this open locked means that the server has
// dropped this open's lock (an NFS server that restarted, a lease that ran
// out) and given the bytes away. Where the file system says that the open
// is gone, that is the answer; else the lock is forgotten, and the bytes
// are another's (70). The lock test is asked only where the locks are the
// open's: there it answers past the holder's own lock; where they are the
// process's (SMB) it reports the holder's own lock back, and the server
// refuses another's locked bytes itself.
void RefuseIfOwnLockLost(OpenFile& file, ByteRange range) {
  if (file.RecordLockOwner != LockOwner::Open || !LockedByAnotherOpen(file.File.Get(), range)) {
    return;
  }
  RefuseIfOpenLost(file, range);
  ForgetOwnLock(file, range);
  RaiseError(PermissionDenied);
}

}  // namespace

// A descriptor that cannot write (a file the user may only read) takes a
// shared lock: other opens' reads, writes and exclusive locks are still
// refused, but another such open may lock the same bytes.
void LockRange(OpenFile& file, ByteRange range) {
  if (OverlapsOwnLock(file, range)) RaiseError(PermissionDenied);
  const LockOwner owner = RecordLockOwnerOf(file);
  const GateHold gate(file);
  // A lost open's lock calls may still go through; its transfers never do.
  // Asked inside the gate, where no other copy holds a test lock over the
  // record, which an SMB server would make refuse the read.
  RefuseIfOpenLost(file, range);
  const auto kind = file.DescriptorWrites ? LockKind::Exclusive : LockKind::Shared;
  if (!TryLock(file.File.Get(), kind, range, owner)) RaiseError(PermissionDenied);
  file.LockedRanges.emplace(range.Start, range.Length);
}

void UnlockRange(OpenFile& file, ByteRange range) {
  const auto found = file.LockedRanges.find(range.Start);
  if (found == file.LockedRanges.end() || found->second != range.Length) {
    RaiseError(PermissionDenied);
  }
  // The kernel lets an unlock of a lock the server dropped succeed.
  RefuseIfOwnLockLost(file, range);
  RefuseIfOpenLost(file, range);
  Unlock(file.File.Get(), range, RecordLockOwnerOf(file));
  file.LockedRanges.erase(found);
}

// Inside a lock of this open a test lock cannot be taken (some servers
// convert or stack it), so the lock test is asked instead. A refusal asks
// first whether the open itself is gone, which says more than the 70.
void RefuseIfLockedByAnotherOpen(OpenFile& file, ByteRange range) {
  if (!file.TakesLocks) return;
  if (InsideOwnLock(file, range)) {
    RefuseIfOwnLockLost(file, range);
  } else if (HeldByAnotherOpen(file, range)) {
    RefuseIfOpenLost(file, range);
    RaiseError(PermissionDenied);
  }
}

}  // namespace sharelock::files
