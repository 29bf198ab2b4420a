/*
 * Scans text byte by byte and keeps no state; positions count from 1, so that 0 is free to mean
 * that nothing was found.
 */
#include "core/char_sets.h"

namespace sharelock::core {

int CountOfCharsIn(const std::string& text, const std::string& set) {
  int count = 0;
  for (const char character : text) {
    if (set.find(character) != std::string::npos) ++count;
  }
  return count;
}

int FirstCharNotIn(int start, const std::string& text, const std::string& set) {
  const int length = static_cast<int>(text.size());
  if (start < 1) start = 1;
  if (length == 0 || start > length) return 0;
  if (set.empty()) return start;
  for (int position = start; position <= length; ++position) {
    // The position is 1-based, the string index 0-based: for "12A" and a set of digits, index 2 is
    // the first miss and 3 is returned.
    if (set.find(text[position - 1]) == std::string::npos) return position;
  }
  return 0;
}

std::string StripTrailingBlanks(const std::string& text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

}  // namespace sharelock::core
