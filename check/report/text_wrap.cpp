#include "check/report/text_wrap.h"

#include <algorithm>

namespace sharelock::check {

namespace {

// Columns a continuation keeps for words, however deep its hang.
constexpr std::size_t MinimumRoom = 24;

bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The bytes of `text` that fill at most `columns` columns, cut between
// characters.
std::size_t BytesFilling(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!StartsCharacter(text[i])) continue;
    if (used == columns) return i;
    ++used;
  }
  return text.size();
}

}  // namespace

std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (const char byte : text) columns += StartsCharacter(byte) ? 1 : 0;
  return columns;
}

std::string Wrapped(std::string_view line, std::size_t hang) {
  if (Columns(line) <= ReportWidth) return std::string(line) + "\n";
  hang = std::min(hang, ReportWidth - MinimumRoom);
  std::string text;
  std::size_t used = 0;
  bool lineHasWord = false;
  std::string_view rest = line;
  while (!rest.empty()) {
    // The blanks before a word stay with it, so that a table keeps its
    // columns; at a break they go.
    const std::size_t start = std::min(rest.find_first_not_of(' '), rest.size());
    const std::string_view gap = rest.substr(0, start);
    rest = rest.substr(start);
    std::string_view word = rest.substr(0, rest.find(' '));
    rest = rest.substr(word.size());
    if (word.empty()) break;
    while (!word.empty()) {
      const std::size_t before =
          lineHasWord || text.empty() ? std::min(gap.size(), ReportWidth - MinimumRoom) : 0;
      if (used + before + Columns(word) <= ReportWidth) {
        text.append(before, ' ');
        text += word;
        used += before + Columns(word);
        lineHasWord = true;
        break;
      }
      if (lineHasWord) {
        text += "\n" + std::string(hang, ' ');
        used = hang;
        lineHasWord = false;
        continue;
      }
      // Longer than a whole line: as much as fits, the rest on the next.
      text.append(before, ' ');
      used += before;
      const std::size_t cut = BytesFilling(word, ReportWidth - used);
      text += word.substr(0, cut);
      word = word.substr(cut);
      text += "\n" + std::string(hang, ' ');
      used = hang;
    }
  }
  return text + "\n";
}

}  // namespace sharelock::check
