#pragma once

// Record locks as the emulated platform had them: exclusive, over exactly
// the bytes asked for, and mandatory. The kernel merges one open's
// overlapping locks and lets an unlock of bytes never locked succeed; the
// platform refused both, so each open keeps its own table of locked ranges
// (OpenFile::LockedRanges) and consults it before the kernel.

#include "platform/files/byte_range.h"
#include "platform/files/open_files.h"

namespace sharelock::files {

// 70 when the range overlaps a lock of this open or another open's lock.
// A Lock, and an Unlock, of an open the file server has dropped (it says so
// when asked through the open: a read, or where the open cannot read, where
// the data lies) meet that error (57, 51) instead.
void LockRange(OpenFile& file, ByteRange range);

// 70 unless the range is exactly one that this open locked, and also where
// another open holds it now: the server dropped this open's lock, which is
// then forgotten here too.
void UnlockRange(OpenFile& file, ByteRange range);

// The mandatory check before a read or write: 70 when another open locks any
// of the bytes. The holder's own locks never refuse it, but inside them it
// still asks whether another holds the bytes, as a server that lost the
// holder's lock may have given them to another; that lock is then forgotten.
// Where the open itself is gone, the file system's error (57, 51) comes
// before the 70. The caller holds the gate until the transfer is done.
void RefuseIfLockedByAnotherOpen(OpenFile& file, ByteRange range);

}  // namespace sharelock::files
