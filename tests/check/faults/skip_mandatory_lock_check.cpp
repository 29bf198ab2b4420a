// A fault for the checker to find: the link wraps the layer's mandatory-lock
// check before a read or write with this stand-in that lets everything
// through, so another open's locked record can be read and written.

#include "platform/files/record_locks.h"

using namespace sharelock::files;

extern "C" void
__wrap__ZN9sharelock5files27RefuseIfLockedByAnotherOpenERNS0_8OpenFileENS0_9ByteRangeE(OpenFile&,
                                                                                       ByteRange) {}
