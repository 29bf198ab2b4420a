#include "platform/files/errno_numbers.h"

#include <cerrno>

#include "platform/files/error_numbers.h"
#include "platform/run_error.h"

namespace sharelock::files {

namespace {

struct ErrnoRow {
  int Errno;
  int Opening;
  int Transferring;
  int Locking;
};

// One row per errno the layer meets: its number while opening, while reading
// or writing, and while locking. EROFS is the platform's write protect;
// EINVAL while opening is a name the file system cannot hold; anything not
// listed is a path/file access error, as the platform reported the causes it
// had no number of its own for.
constexpr ErrnoRow ErrnoTable[] = {
    {EAGAIN, PermissionDenied, PermissionDenied, PermissionDenied},
    {EACCES, PathFileAccessError, PermissionDenied, PermissionDenied},
    {EPERM, PathFileAccessError, PathFileAccessError, PathFileAccessError},
    {EISDIR, PathFileAccessError, PathFileAccessError, PathFileAccessError},
    {ETXTBSY, PathFileAccessError, PathFileAccessError, PathFileAccessError},
    {EROFS, PermissionDenied, PermissionDenied, PermissionDenied},
    {ENOLCK, PathFileAccessError, PathFileAccessError, PathFileAccessError},
    {ENOSYS, PathFileAccessError, PathFileAccessError, PathFileAccessError},
    {EOPNOTSUPP, PathFileAccessError, PathFileAccessError, PathFileAccessError},
    {EINVAL, BadFileName, InternalError, PathFileAccessError},
    {ENOENT, PathNotFound, PathNotFound, PathNotFound},
    {ENOTDIR, PathNotFound, PathNotFound, PathNotFound},
    {ELOOP, PathNotFound, PathNotFound, PathNotFound},
    {ENAMETOOLONG, PathNotFound, PathNotFound, PathNotFound},
    {EMFILE, TooManyFiles, TooManyFiles, TooManyFiles},
    {ENFILE, TooManyFiles, TooManyFiles, TooManyFiles},
    {ENOMEM, OutOfMemory, OutOfMemory, OutOfMemory},
    {EBADF, InternalError, InternalError, InternalError},
    {EIO, DeviceIoError, DeviceIoError, DeviceIoError},
    {ESTALE, DeviceIoError, DeviceIoError, DeviceIoError},
    {ENOSPC, DiskFull, DiskFull, DiskFull},
    {EDQUOT, DiskFull, DiskFull, DiskFull},
    {EFBIG, DiskFull, DiskFull, DiskFull},
    {ENXIO, DeviceUnavailable, DeviceUnavailable, DeviceUnavailable},
    {ENODEV, DeviceUnavailable, DeviceUnavailable, DeviceUnavailable},
    {ETIMEDOUT, DiskNotReady, DiskNotReady, DiskNotReady},
};

}  // namespace

int ErrorNumberFor(FileStep step, int errnoValue) {
  for (const auto& row : ErrnoTable) {
    if (row.Errno != errnoValue) continue;
    switch (step) {
      case FileStep::Opening:
        return row.Opening;
      case FileStep::Transferring:
        return row.Transferring;
      case FileStep::Locking:
        return row.Locking;
    }
  }
  return PathFileAccessError;
}

void RaiseErrno(FileStep step, int errnoValue) { RaiseError(ErrorNumberFor(step, errnoValue)); }

bool MeansNoLockSupport(int errnoValue) {
  return errnoValue == ENOLCK || errnoValue == EINVAL || errnoValue == ENOSYS ||
         errnoValue == EOPNOTSUPP;
}

bool MeansLockConflict(int errnoValue) { return errnoValue == EAGAIN || errnoValue == EACCES; }

bool MeansOpenLost(int errorNumber) {
  return errorNumber == DeviceIoError || errorNumber == InternalError;
}

}  // namespace sharelock::files
