// A fault for the checker to find: the link wraps the layer's mandatory-lock
// check before a read or write with this stand-in that lets everything
// through, so another open's locked record can be read and written.

#include "platform/files/record_locks.h"

extern "C" void __wrap__Z27RefuseIfLockedByAnotherOpenR8OpenFile9ByteRange(OpenFile&, ByteRange) {}
