#pragma once

// Moving one record's bytes between the data file and memory. No checks of
// access or locks here: the callers make them first.

#include <string>

#include "platform/files/byte_range.h"

namespace sharelock::files {

// The range's bytes; those past the end of the file are zero bytes.
std::string ReadBytes(int descriptor, ByteRange range);

// Puts all of `bytes` at the range, or, when the file system stops short (a
// full disk), puts back what the file held and its length, and raises the
// refusal. `descriptorReads` says whether the old bytes can be read back;
// without that only the length is put back.
void WriteAllOrNothing(int descriptor, bool descriptorReads, ByteRange range,
                       const std::string& bytes);

}  // namespace sharelock::files
