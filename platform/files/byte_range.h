#pragma once

#include <cstdint>

namespace sharelock::files {

// A run of bytes of the data file, as locks and transfers name them.
struct ByteRange {
  std::uint64_t Start;
  std::uint64_t Length;

  std::uint64_t End() const { return Start + Length; }
  bool operator==(const ByteRange&) const = default;
};

inline ByteRange SingleByte(std::uint64_t at) { return {at, 1}; }

}  // namespace sharelock::files
