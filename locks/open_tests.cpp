/*
 * Borrows a descriptor of another process and asks through it for conflicting locks. AloneOnSpans
 * does the work and gives three answers: true, false, or nothing where it could not ask.
 * AloneOnTheirBytes turns locks into spans and folds the last two into false.
 */
#include "locks/open_tests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/descriptor.h"

using namespace sharelock::files;

namespace sharelock::locks {

std::optional<bool> AloneOnSpans(long pid, long number, const StatIdentity& file,
                                 const std::vector<ByteSpan>& spans) {
  // Through syscall(): the C library's declarations of these lack C linkage
  // in C++ here.
  const Descriptor process(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
  if (!process.Valid()) return std::nullopt;
  const Descriptor open(
      static_cast<int>(syscall(SYS_pidfd_getfd, process.Get(), static_cast<int>(number), 0)));
  // The process number or the descriptor may have been reused since it was looked up. The check is
  // made on the borrowed copy, the same open that the tests go through.
  struct stat status {};
  if (!open.Valid() || fstat(open.Get(), &status) != 0 || status.st_dev != file.Device ||
      status.st_ino != file.Inode) {
    return std::nullopt;
  }
  for (const auto& span : spans) {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(span.First);
    request.l_len = span.Last == LargestOffset ? 0 : static_cast<off_t>(span.Last - span.First + 1);
    int result;
    do {
      // The copy shares the holder's open file description, so the holder's own OFD locks do not
      // conflict here.
      result = fcntl(open.Get(), F_OFD_GETLK, &request);
    } while (result == -1 && errno == EINTR);
    if (result != 0) return std::nullopt;
    if (request.l_type != F_UNLCK) return false;
  }
  // Also the answer for an empty list of spans, once the open was borrowed and checked.
  return true;
}

bool AloneOnTheirBytes(long pid, long number, const StatIdentity& file,
                       const std::vector<KernelLock>& locks) {
  std::vector<ByteSpan> spans;
  for (const auto& lock : locks) spans.push_back({lock.Start, lock.Last.value_or(LargestOffset)});
  return AloneOnSpans(pid, number, file, spans) == true;
}

}  // namespace sharelock::locks
