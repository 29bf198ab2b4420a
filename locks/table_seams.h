#pragma once

// Whether a reading of /proc/locks that came in several reads may have left
// out a lock that was held all along. Each read walks the table afresh, so
// that where it changed elsewhere after a read, the next may begin a line
// further on: at each seam of the first pass, the lines between its two
// lines may be missing. A read that begins with the line the read before
// ended with left nothing out; a later pass (its reads begun elsewhere)
// closes any other seam where one of its reads shows both lines, in order:
// every line between them is then in that read. Lines alike must not be
// taken for a seam's: the later passes show each at most once.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sharelock::locks {

struct TableSeam {
  std::string Before;   // the last line of a read, without its number
  std::string After;    // the first of the next
  int BeforeLater = 0;  // how often later passes showed each
  int AfterLater = 0;
  bool InOneRead = false;  // whether a read of a later pass showed both, in order
};

struct TableSeams {
  std::vector<TableSeam> Seams;
  std::unordered_multimap<std::size_t, std::size_t> ByBefore;  // a line's hash: its seams
  std::unordered_multimap<std::size_t, std::size_t> ByAfter;
  std::string LastLine;  // of the first pass's last read
  int FirstPassReads = 0;
  bool Unsure = false;  // a line was cut between two reads
};

// One read's complete lines, of the first pass (1) or a later one; `cut`:
// its first line began in the read before.
void AddSeamRead(TableSeams& seams, int pass, const std::vector<std::string_view>& lines, bool cut);

// Whether every line held all along is in the reading: it came in one read,
// or a later pass closed every seam of the first.
bool EveryLineShown(const TableSeams& seams);

}  // namespace sharelock::locks
