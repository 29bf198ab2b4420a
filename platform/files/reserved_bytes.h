#pragma once

// Where the layer keeps its bookkeeping in the data file: as locks on bytes
// that no record can reach. Records end below 2^32, so every open records
// its access and its deny set as shared locks on single bytes from 2^32,
// and the gate that makes check-then-act steps atomic sits just above.

#include <cstdint>

namespace sharelock::files {

inline constexpr std::uint64_t RecordSpaceEnd = std::uint64_t{1} << 32;

inline constexpr std::uint64_t HasReadMarker = RecordSpaceEnd + 0;
inline constexpr std::uint64_t HasWriteMarker = RecordSpaceEnd + 1;
inline constexpr std::uint64_t DeniesReadMarker = RecordSpaceEnd + 2;
inline constexpr std::uint64_t DeniesWriteMarker = RecordSpaceEnd + 3;

inline constexpr std::uint64_t GateByte = RecordSpaceEnd + 8;

// Where the layer asks whether a file system takes locks at all. SMB answers
// a lock test by locking the bytes at the server for a moment, so the test
// goes to a byte that no record, mark or gate uses and no copy can be
// refused over.
inline constexpr std::uint64_t LockSupportTestByte = RecordSpaceEnd + 16;

}  // namespace sharelock::files
