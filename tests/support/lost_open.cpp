// Linked with -Wl,--wrap=pread,--wrap=pwrite into a test build of the
// program: while the file named by SHARELOCK_LOSE_OPEN exists, every read
// and write of the data file fails with EIO, as an NFSv4 client refuses
// them once the server has dropped the open with its lease; lock calls
// still go through. The program reads and writes nothing else this way.

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool Lost() {
  const char* lost = getenv("SHARELOCK_LOSE_OPEN");
  return lost != nullptr && access(lost, F_OK) == 0;
}

}  // namespace

extern "C" ssize_t __real_pread(int descriptor, void* bytes, size_t count, off_t offset);
extern "C" ssize_t __real_pwrite(int descriptor, const void* bytes, size_t count, off_t offset);

extern "C" ssize_t __wrap_pread(int descriptor, void* bytes, size_t count, off_t offset) {
  if (Lost()) {
    errno = EIO;
    return -1;
  }
  return __real_pread(descriptor, bytes, count, offset);
}

extern "C" ssize_t __wrap_pwrite(int descriptor, const void* bytes, size_t count, off_t offset) {
  if (Lost()) {
    errno = EIO;
    return -1;
  }
  return __real_pwrite(descriptor, bytes, count, offset);
}
