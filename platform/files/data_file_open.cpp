/*
 * Opens the data file, by path or by name inside an open folder, and turns the descriptor into an
 * OpenFile. Both ways try read/write first whatever access was asked for, and fall back to the
 * asked access when that is refused. OpenedDataFile then checks what was really opened and records
 * both the access asked for and what the descriptor can do. Only the path way creates a missing
 * file.
 */
#include "platform/files/data_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/files/errno_numbers.h"
#include "platform/files/error_numbers.h"
#include "platform/files/ofd_lock.h"
#include "platform/files/plain_file.h"
#include "platform/files/uncached_io.h"
#include "platform/run_error.h"

namespace sharelock::files {

namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for its other end, and O_NOCTTY keeps a
// terminal from becoming the controlling one.
constexpr int CommonFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

void RefuseUnlessRegular(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) RaiseError(PathFileAccessError);
  if (!S_ISREG(status.st_mode)) RaiseError(WrongFileMode);
}

// Looked at before opening, since opening a device or a FIFO may act on it.
void RefuseUnlessRegular(const std::string& path) {
  struct stat status {};
  // A failed stat is passed over: a missing file is about to be created, and other failures come
  // up again at the open.
  if (stat(path.c_str(), &status) == 0) RefuseUnlessRegular(status);
}

int OpenFlagsFor(FileAccess access) {
  switch (access) {
    case FileAccess::Read:
      return O_RDONLY;
    case FileAccess::Write:
      return O_WRONLY;
    case FileAccess::ReadWrite:
      break;
  }
  return O_RDWR;
}

// Refusals that a narrower access may get past: a file on a read-only file system, for one, can
// still be opened for reading. Any other error would not be helped by a second try.
bool DeniedReadWrite(int errnoValue) {
  return errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS ||
         errnoValue == ETXTBSY;
}

// -1 with errno set when even the access asked for is refused.
int OpenDescriptor(const std::string& path, FileAccess access, int& flags) {
  // `flags` hands back the access mode of the last try alone, without the uncached and common
  // flags, because OpenedDataFile compares it with O_RDONLY and O_WRONLY. Read access to a
  // write-protected file fails with O_RDWR, then opens with O_RDONLY.
  const int uncached = UncachedOpenFlag(path);
  flags = O_RDWR;
  int descriptor = open(path.c_str(), flags | uncached | CommonFlags);
  if (descriptor < 0 && access != FileAccess::ReadWrite && DeniedReadWrite(errno)) {
    flags = OpenFlagsFor(access);
    descriptor = open(path.c_str(), flags | uncached | CommonFlags);
  }
  return descriptor;
}

// Created, empty, with normal permissions; someone else creating it first
// is as good.
void CreateEmptyFile(const std::string& path) {
  const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | CommonFlags, 0666);
  if (created < 0 && errno != EEXIST) RaiseErrno(FileStep::Opening, errno);
  // Needed only to make the file exist; OpenDataFile opens it again with the usual flags. After
  // EEXIST this holds -1.
  Descriptor closedAtOnce(created);
}

// The open made of a descriptor, once fstat shows a regular file: nothing
// has read or written it yet.
OpenFile OpenedDataFile(int descriptor, int flags, FileAccess access, FileDeny deny,
                        int recordLength) {
  // Ownership is taken before the first check that can raise an error, so the descriptor has an
  // owner on every way out.
  Descriptor opened(descriptor);
  struct stat status {};
  if (fstat(descriptor, &status) != 0) RaiseErrno(FileStep::Opening, errno);
  // Checked again on the descriptor, since the path may have come to name something else after the
  // earlier stat.
  RefuseUnlessRegular(status);
  // O_NONBLOCK only guarded the open; O_DIRECT stays.
  const int statusFlags = fcntl(descriptor, F_GETFL);
  // F_SETFL leaves the access mode alone, so masking its bits away here does not change how the
  // file was opened.
  if (statusFlags < 0 || fcntl(descriptor, F_SETFL, statusFlags & O_DIRECT) != 0) {
    RaiseErrno(FileStep::Opening, errno);
  }
  return {.File = std::move(opened),
          .Access = access,
          .Deny = deny,
          .RecordLength = recordLength,
          .DescriptorReads = flags != O_WRONLY,
          .DescriptorWrites = flags != O_RDONLY,
          .TakesLocks = TakesOfdLocks(descriptor),
          .RecordLockOwner = std::nullopt,
          .LockedRanges = {},
          .LostError = 0};
}

}  // namespace

OpenFile OpenDataFile(const std::string& path, FileAccess access, FileDeny deny, int recordLength) {
  RefuseUnlessRegular(path);
  int flags = 0;
  int descriptor = OpenDescriptor(path, access, flags);
  // Creation is tried once: if the file is gone again by the second open, that ENOENT is raised.
  if (descriptor < 0 && errno == ENOENT) {
    CreateEmptyFile(path);
    descriptor = OpenDescriptor(path, access, flags);
  }
  if (descriptor < 0) RaiseErrno(FileStep::Opening, errno);
  return OpenedDataFile(descriptor, flags, access, deny, recordLength);
}

// Unlike OpenDataFile, this never creates the file: a missing name ends in RaiseErrno with its
// ENOENT.
OpenFile OpenDataFileInFolder(int folder, const std::string& name, FileAccess access, FileDeny deny,
                              int recordLength) {
  if (!IsNameInFolder(name)) RaiseError(BadFileName);
  bool notPlain = false;
  const int uncached = UncachedOpenFlagInFolder(folder);
  int flags = O_RDWR;
  int descriptor = OpenPlainFile(folder, name, flags | uncached, notPlain);
  // `notPlain` is looked at before errno, so a file turned down for its kind is not tried again
  // and gets WrongFileMode below.
  if (descriptor < 0 && !notPlain && access != FileAccess::ReadWrite && DeniedReadWrite(errno)) {
    flags = OpenFlagsFor(access);
    descriptor = OpenPlainFile(folder, name, flags | uncached, notPlain);
  }
  if (notPlain) RaiseError(WrongFileMode);
  if (descriptor < 0) RaiseErrno(FileStep::Opening, errno);
  return OpenedDataFile(descriptor, flags, access, deny, recordLength);
}

}  // namespace sharelock::files
