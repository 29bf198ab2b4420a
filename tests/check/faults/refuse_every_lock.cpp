// A fault for the checker to find: the link wraps the layer's record lock
// with this stand-in that refuses every lock as held by another open, so
// nothing ever overlaps and only the refusals themselves are wrong.

#include "platform/files/error_numbers.h"
#include "platform/files/record_locks.h"
#include "platform/run_error.h"

extern "C" void __wrap__Z9LockRangeR8OpenFile9ByteRange(OpenFile&, ByteRange) {
  RaiseError(PermissionDenied);
}
