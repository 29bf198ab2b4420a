/*
 * Wraps fcntl record locks: Request describes the bytes, SetCommand picks the owner's command, and
 * LockCall issues it. Setting a lock does not wait; a conflict comes back as false from TryLock,
 * while other errors are raised.
 */
#include "platform/files/ofd_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/files/errno_numbers.h"
#include "platform/files/reserved_bytes.h"

namespace sharelock::files {

namespace {

struct flock Request(short type, ByteRange range) {
  // Zeroed because the OFD commands demand an l_pid of 0.
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(range.Start);
  request.l_len = static_cast<off_t>(range.Length);
  return request;
}

int LockCall(int descriptor, int command, struct flock& request) {
  int result;
  // A signal may interrupt the call before it has done anything, so it is repeated.
  do {
    result = fcntl(descriptor, command, &request);
  } while (result == -1 && errno == EINTR);
  return result;
}

int SetCommand(LockOwner owner) { return owner == LockOwner::Open ? F_OFD_SETLK : F_SETLK; }

}  // namespace

bool TryLock(int descriptor, LockKind kind, ByteRange range, LockOwner owner) {
  auto request = Request(kind == LockKind::Shared ? F_RDLCK : F_WRLCK, range);
  if (LockCall(descriptor, SetCommand(owner), request) == 0) return true;
  if (MeansLockConflict(errno)) return false;
  RaiseErrno(FileStep::Locking, errno);
}

void Unlock(int descriptor, ByteRange range, LockOwner owner) {
  auto request = Request(F_UNLCK, range);
  if (LockCall(descriptor, SetCommand(owner), request) != 0) RaiseErrno(FileStep::Locking, errno);
}

bool LockedByAnotherOpen(int descriptor, ByteRange range) {
  // A write lock conflicts with shared and exclusive locks alike; the kernel overwrites l_type
  // with F_UNLCK when nothing conflicts.
  auto request = Request(F_WRLCK, range);
  if (LockCall(descriptor, F_OFD_GETLK, request) != 0) RaiseErrno(FileStep::Locking, errno);
  return request.l_type != F_UNLCK;
}

bool TakesOfdLocks(int descriptor) {
  auto request = Request(F_WRLCK, SingleByte(LockSupportTestByte));
  // Only a query, so no lock is left behind.
  return LockCall(descriptor, F_OFD_GETLK, request) == 0 || !MeansNoLockSupport(errno);
}

}  // namespace sharelock::files
