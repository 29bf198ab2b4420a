#pragma once

// Record n of length L lies at bytes (n-1)*L to n*L-1. Records end below
// 2^32, where the layer's own bookkeeping bytes begin (reserved_bytes.h).

#include <cstdint>

#include "platform/files/byte_range.h"

// The bytes of `record`; 63 when it is below 1 or ends past 32 bits.
ByteRange RecordBytes(std::int32_t record, int recordLength);
