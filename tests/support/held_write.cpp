// Linked with -Wl,--wrap=pwrite into test builds of the program: a write of
// the data file holds, as a call to a file server that stopped answering
// does, while the file named by SHARELOCK_HOLD_WRITES exists. The wait
// sleeps, so that ending the process ends it too.

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

extern "C" ssize_t __real_pwrite(int descriptor, const void* bytes, size_t count, off_t offset);

extern "C" ssize_t __wrap_pwrite(int descriptor, const void* bytes, size_t count, off_t offset) {
  const char* hold = getenv("SHARELOCK_HOLD_WRITES");
  const timespec pause{0, 10'000'000};
  while (hold != nullptr && access(hold, F_OK) == 0) nanosleep(&pause, nullptr);
  return __real_pwrite(descriptor, bytes, count, offset);
}
