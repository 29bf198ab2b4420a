#pragma once

#include <string>

namespace sharelock::core {

// How many characters of `text`, repeats counted, occur anywhere in `set`;
// 0 when either is empty.
int CountOfCharsIn(const std::string& text, const std::string& set);

// The 1-based position of the first character of `text`, at or after
// `start`, that does not occur in `set`; 0 when there is none, when `text` is
// empty or `start` lies past its end; `start` itself when `set` is empty.
int FirstCharNotIn(int start, const std::string& text, const std::string& set);

// `text` without its trailing blanks (character 32 only).
std::string StripTrailingBlanks(const std::string& text);

}  // namespace sharelock::core
