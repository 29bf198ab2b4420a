#pragma once

// What a locked byte range means to the program: records it locked, the
// marks an open keeps for its access and sharing mode, the gate, or none of
// these (another program's lock, a foreign range). Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sharelock::locks {

// The marks one open holds, one bit each, as the reserved bytes order them.
enum MarkBit : unsigned {
  HasReadMark = 1,
  HasWriteMark = 2,
  DeniesReadMark = 4,
  DeniesWriteMark = 8,
};

enum class RangeMeaning { Records, Marks, Gate, Foreign };

struct Meaning {
  RangeMeaning What = RangeMeaning::Foreign;
  std::int64_t FirstRecord = 0;  // Records: the record numbers, from 1
  std::int64_t LastRecord = 0;
  unsigned Marks = 0;  // Marks
};

// `last` is the range's last byte; nothing: to the end of any file.
Meaning MeaningOf(std::uint64_t start, std::optional<std::uint64_t> last, bool exclusive);

// The Open command's letters for a set of marks: the access ('R', 'W', 'E')
// and the sharing mode ('R', 'W', 'E' denied, 'S' shared); '?' for an
// access that no mark shows.
struct OpenLetters {
  char Access;
  char Lock;
  bool operator==(const OpenLetters&) const = default;
};
OpenLetters LettersOfMarks(unsigned marks);

// "Access=E Lock=S".
std::string LettersText(unsigned marks);

// The marks by name, in byte order: "read", "write", "deny read", "deny write".
std::vector<std::string> MarkNames(unsigned marks);

}  // namespace sharelock::locks
