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
    const auto mount = MountOfOpenFile(file.File.Get());
    const bool process = mount && WantsProcessRecordLocks(*mount);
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

// Bytes inside a lock of this open are not asked about: no other open can
// hold a conflicting lock there, and the kernel's answer is not to be
// trusted (SMB, and any lock of the process's, report the holder's own lock
// back to it).
void RefuseIfLockedByAnotherOpen(const OpenFile& file, ByteRange range) {
  if (!file.TakesLocks || InsideOwnLock(file, range)) return;
  if (HeldByAnotherOpen(file, range)) RaiseError(PermissionDenied);
}
