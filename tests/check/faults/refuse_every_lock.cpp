// A fault for the checker to find: the link wraps the layer's record lock
// with this stand-in that refuses every lock as held by another open, so
// nothing ever overlaps and only the refusals themselves are wrong.

#include "platform/files/error_numbers.h"
#include "platform/files/record_locks.h"
#include "platform/run_error.h"

using namespace sharelock::files;
using namespace sharelock;

extern "C" void __wrap__ZN9sharelock5files9LockRangeERNS0_8OpenFileENS0_9ByteRangeE(OpenFile&,
                                                                                    ByteRange) {
  RaiseError(PermissionDenied);
}
