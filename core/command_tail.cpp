/*
 * Rebuilds one command line from separate arguments by joining them, converting the whole to code
 * page 437 and cutting it to the limit.
 */
#include "core/command_tail.h"

#include <optional>

#include "platform/codepage/cp437.h"
#include "platform/codepage/utf8.h"

using namespace sharelock::codepage;

namespace sharelock::core {

namespace {

std::string Cp437Of(const std::u32string& characters) {
  std::string bytes;
  for (const char32_t character : characters) {
    if (const auto byte = Cp437ByteOf(character)) bytes += static_cast<char>(*byte);
  }
  return bytes;
}

}  // namespace

std::string CommandTailOf(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  // The joined text is decoded as a whole, so one malformed argument leaves all of them
  // unconverted.
  const auto characters = DecodeUtf8(joined);
  std::string tail = characters ? Cp437Of(*characters) : joined;
  // Cut after the conversion, so the limit counts code-page bytes, not UTF-8 bytes.
  if (tail.size() > CommandTailLimit) tail.resize(CommandTailLimit);
  return tail;
}

}  // namespace sharelock::core
