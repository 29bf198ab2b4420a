#include "tests/files/failing_transfers.h"

#include <unistd.h>

#include <cerrno>

namespace {

int FailingDescriptor = -1;
int FailingError = 0;

}  // namespace

void FailTransfersOf(int descriptor, int error) {
  FailingDescriptor = descriptor;
  FailingError = error;
}

extern "C" ssize_t __real_pread(int descriptor, void* bytes, size_t count, off_t offset);
extern "C" ssize_t __real_pwrite(int descriptor, const void* bytes, size_t count, off_t offset);

extern "C" ssize_t __wrap_pread(int descriptor, void* bytes, size_t count, off_t offset) {
  if (descriptor >= 0 && descriptor == FailingDescriptor) {
    errno = FailingError;
    return -1;
  }
  return __real_pread(descriptor, bytes, count, offset);
}

extern "C" ssize_t __wrap_pwrite(int descriptor, const void* bytes, size_t count, off_t offset) {
  if (descriptor >= 0 && descriptor == FailingDescriptor) {
    errno = FailingError;
    return -1;
  }
  return __real_pwrite(descriptor, bytes, count, offset);
}
