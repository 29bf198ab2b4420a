#include "platform/files/record_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/errno_numbers.h"

namespace sharelock::files {

namespace {

// Reads up to `length` bytes at `start`, fewer only at the end of the file.
std::size_t ReadAt(int descriptor, std::uint64_t start, char* into, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got =
        pread(descriptor, into + done, length - done, static_cast<off_t>(start + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(FileStep::Transferring, errno);
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// How many bytes went in before the file system refused; `failure` is its
// errno (ENOSPC when it stopped short without one).
std::size_t WriteAt(int descriptor, std::uint64_t start, const char* from, std::size_t length,
                    int& failure) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put =
        pwrite(descriptor, from + done, length - done, static_cast<off_t>(start + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failure = put < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

std::uint64_t FileLength(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) RaiseErrno(FileStep::Transferring, errno);
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

std::string ReadBytes(int descriptor, ByteRange range) {
  std::string bytes(range.Length, '\0');
  ReadAt(descriptor, range.Start, bytes.data(), bytes.size());
  return bytes;
}

void WriteAllOrNothing(int descriptor, bool descriptorReads, ByteRange range,
                       const std::string& bytes) {
  // What the file holds there now, and its length when the record may
  // extend it: a whole record read back means the length cannot change.
  std::string before(range.Length, '\0');
  const std::size_t held =
      descriptorReads ? ReadAt(descriptor, range.Start, before.data(), before.size()) : 0;
  std::uint64_t lengthBefore = range.Start + held;
  if (held == 0) lengthBefore = FileLength(descriptor);

  int failure = 0;
  const std::size_t written = WriteAt(descriptor, range.Start, bytes.data(), bytes.size(), failure);
  if (written == bytes.size()) return;

  if (written > 0) {
    int ignored = 0;
    WriteAt(descriptor, range.Start, before.data(), std::min(held, written), ignored);
    // Should the length not go back, that is the worse news to report.
    if (lengthBefore < range.End() &&
        ftruncate(descriptor, static_cast<off_t>(lengthBefore)) != 0) {
      failure = errno;
    }
  }
  RaiseErrno(FileStep::Transferring, failure);
}

}  // namespace sharelock::files
