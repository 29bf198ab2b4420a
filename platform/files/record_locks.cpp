#include "platform/files/record_locks.h"

#include <iterator>

#include "platform/files/error_numbers.h"
#include "platform/files/gate.h"
#include "platform/files/mount_info.h"
#include "platform/files/ofd_lock.h"
#include "platform/files/other_opens.h"
#include "platform/run_error.h"

namespace {

bool OverlapsOwnLock(const OpenFile& file, ByteRange range) {
  const auto& locked = file.LockedRanges;
  auto after = locked.lower_bound(range.End());
  if (after == locked.begin()) return false;
  const auto last = std::prev(after);
  return last->first + last->second > range.Start;
}

bool InsideOwnLock(const OpenFile& file, ByteRange range) {
  const auto& locked = file.LockedRanges;
  auto after = locked.upper_bound(range.Start);
  if (after == locked.begin()) return false;
  const auto last = std::prev(after);
  return last->first + last->second >= range.End();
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

}  // namespace

// A descriptor that cannot write (a file the user may only read) takes a
// shared lock: other opens' reads, writes and exclusive locks are still
// refused, but another such open may lock the same bytes.
void LockRange(OpenFile& file, ByteRange range) {
  if (OverlapsOwnLock(file, range)) RaiseError(PermissionDenied);
  const LockOwner owner = RecordLockOwnerOf(file);
  const GateHold gate(file);
  const auto kind = file.DescriptorWrites ? LockKind::Exclusive : LockKind::Shared;
  if (!TryLock(file.File.Get(), kind, range, owner)) RaiseError(PermissionDenied);
  file.LockedRanges.emplace(range.Start, range.Length);
}

void UnlockRange(OpenFile& file, ByteRange range) {
  const auto found = file.LockedRanges.find(range.Start);
  if (found == file.LockedRanges.end() || found->second != range.Length) {
    RaiseError(PermissionDenied);
  }
  Unlock(file.File.Get(), range, RecordLockOwnerOf(file));
  file.LockedRanges.erase(found);
}

// Inside a lock of this open a test lock cannot be taken (some servers
// convert or stack it), so the lock test is asked instead: where the locks
// are the open's, it answers truthfully past the holder's own lock, and
// finds another machine's lock over the record when the server has lost
// this open's one without a word (an NFSv3 server restarted). Where they
// are the process's (SMB) the test reports the holder's own lock back, so
// it is not asked: there the server refuses another's locked bytes itself.
void RefuseIfLockedByAnotherOpen(const OpenFile& file, ByteRange range) {
  if (!file.TakesLocks) return;
  if (!InsideOwnLock(file, range)) {
    if (HeldByAnotherOpen(file, range)) RaiseError(PermissionDenied);
    return;
  }
  if (file.RecordLockOwner == LockOwner::Open && LockedByAnotherOpen(file.File.Get(), range)) {
    RaiseError(PermissionDenied);
  }
}
