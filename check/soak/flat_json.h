#pragma once

// One line of JSON of the shape a soak's history is written in: an object
// whose values are whole numbers, null, texts or lists of texts. Enough to
// read a history back without a library the program would otherwise not
// need.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sharelock::check {

struct FlatValue {
  enum class Kind { Null, Number, Text, Texts } Type = Kind::Null;
  std::int64_t Number = 0;
  std::string Text;
  std::vector<std::string> Texts;
};

using FlatObject = std::map<std::string, FlatValue, std::less<>>;

// False for anything else: nesting, fractions, bad escapes, trailing bytes.
bool ParseFlatObject(std::string_view line, FlatObject& object);

}  // namespace sharelock::check
