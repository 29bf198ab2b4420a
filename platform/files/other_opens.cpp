/*
 * On a writable descriptor it takes and drops a real lock, so ranges this open has locked must not
 * be asked about.
 */
#include "platform/files/other_opens.h"

#include "platform/files/ofd_lock.h"

namespace sharelock::files {

bool HeldByAnotherOpen(const OpenFile& file, ByteRange range) {
  const int descriptor = file.File.Get();
  if (!file.DescriptorWrites) return LockedByAnotherOpen(descriptor, range);
  if (!TryLock(descriptor, LockKind::Exclusive, range)) return true;
  Unlock(descriptor, range);
  return false;
}

}  // namespace sharelock::files
