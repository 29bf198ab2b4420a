/*
 * Makes pread, pwrite and lseek fail for one chosen descriptor. The two setters fill three
 * process-wide variables, which each wrapper consults first: on a match it sets errno and returns
 * -1 without touching the file, otherwise it hands its arguments on unchanged.
 */
#include "tests/files/failing_transfers.h"

#include <unistd.h>

#include <cerrno>

namespace {

int FailingDescriptor = -1;
int FailingError = 0;
bool FailingSeeksOnly = false;

// The test for zero or more keeps the idle value -1 from matching a call that itself passes -1.
bool Fails(int descriptor) { return descriptor >= 0 && descriptor == FailingDescriptor; }

}  // namespace

void FailTransfersOf(int descriptor, int error) {
  FailingDescriptor = descriptor;
  FailingError = error;
  FailingSeeksOnly = false;
}

void FailSeeksOf(int descriptor, int error) {
  // Has to come first, because it clears the flag set next.
  FailTransfersOf(descriptor, error);
  FailingSeeksOnly = true;
}

extern "C" ssize_t __real_pread(int descriptor, void* bytes, size_t count, off_t offset);
extern "C" ssize_t __real_pwrite(int descriptor, const void* bytes, size_t count, off_t offset);
extern "C" off_t __real_lseek(int descriptor, off_t offset, int whence);

extern "C" ssize_t __wrap_pread(int descriptor, void* bytes, size_t count, off_t offset) {
  if (Fails(descriptor) && !FailingSeeksOnly) {
    errno = FailingError;
    return -1;
  }
  return __real_pread(descriptor, bytes, count, offset);
}

extern "C" ssize_t __wrap_pwrite(int descriptor, const void* bytes, size_t count, off_t offset) {
  if (Fails(descriptor) && !FailingSeeksOnly) {
    errno = FailingError;
    return -1;
  }
  return __real_pwrite(descriptor, bytes, count, offset);
}

extern "C" off_t __wrap_lseek(int descriptor, off_t offset, int whence) {
  if (Fails(descriptor)) {
    errno = FailingError;
    return -1;
  }
  return __real_lseek(descriptor, offset, whence);
}
