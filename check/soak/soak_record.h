#pragma once

// The bytes a soak's write puts into a record: who wrote it, its sequence
// number, and the file and record it was meant for, twice over, so that a
// read can be traced to the one write it returns and a record made of two
// writes' bytes (torn) is told from either.

#include <cstdint>
#include <string>

#include "check/soak/soak_history.h"

namespace sharelock::check {

std::string SoakRecordBytes(int writer, std::int64_t sequence, int file, int record);

// Fills the read's Writer and Sequence from the bytes it returned (or
// NeverWritten, NoWritersBytes with the bytes kept).
void TraceReadBytes(const std::string& bytes, SoakOp& read);

}  // namespace sharelock::check
