/*
 * Maps a record number to its byte range in 64-bit arithmetic, so the limit check sees the true
 * end.
 */
#include "platform/files/record_position.h"

#include "platform/files/error_numbers.h"
#include "platform/files/reserved_bytes.h"
#include "platform/run_error.h"

ByteRange RecordBytes(std::int32_t record, int recordLength) {
  if (record < 1) RaiseError(BadRecordNumber);
  const auto length = static_cast<std::uint64_t>(recordLength);
  // Record 3 of length 50 starts at 100.
  const ByteRange range{(static_cast<std::uint64_t>(record) - 1) * length, length};
  if (range.End() > RecordSpaceEnd) RaiseError(BadRecordNumber);
  return range;
}
