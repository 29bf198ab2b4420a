#pragma once

// Whether another open holds a lock over some bytes: the question behind
// both the sharing check and the check before every read and write.

#include "platform/files/byte_range.h"
#include "platform/files/open_files.h"

namespace sharelock::files {

// Asked with a write lock, released at once when granted, rather than with
// F_OFD_GETLK, which over NFS misses other machines' shared locks. A
// descriptor that cannot take a write lock can only ask F_OFD_GETLK. The
// caller holds the gate exclusively, so that no copy takes another's test
// lock for a lock that is held.
bool HeldByAnotherOpen(const OpenFile& file, ByteRange range);

}  // namespace sharelock::files
