#include "locks/open_tests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/descriptor.h"

using namespace sharelock::files;

namespace sharelock::locks {

bool AloneOnTheirBytes(long pid, long number, const StatIdentity& file,
                       const std::vector<KernelLock>& locks) {
  // Through syscall(): the C library's declarations of these lack C linkage
  // in C++ here.
  const Descriptor process(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
  if (!process.Valid()) return false;
  const Descriptor open(
      static_cast<int>(syscall(SYS_pidfd_getfd, process.Get(), static_cast<int>(number), 0)));
  struct stat status {};
  if (!open.Valid() || fstat(open.Get(), &status) != 0 || status.st_dev != file.Device ||
      status.st_ino != file.Inode) {
    return false;
  }
  for (const auto& lock : locks) {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(lock.Start);
    request.l_len = lock.Last ? static_cast<off_t>(*lock.Last - lock.Start + 1) : 0;
    int result;
    do {
      result = fcntl(open.Get(), F_OFD_GETLK, &request);
    } while (result == -1 && errno == EINTR);
    if (result != 0 || request.l_type != F_UNLCK) return false;
  }
  return true;
}

}  // namespace sharelock::locks
