/*
 * Builds the command tail from the program's arguments: they are joined with single spaces,
 * decoded as UTF-8, turned into code page 437 bytes and cut to the limit. Decoding is all or
 * nothing, so one malformed sequence makes the joined bytes pass through unconverted.
 */
#include "app/command_tail.h"

#include <optional>

#include "platform/console/cp437.h"

namespace {

// The characters of `text` if it is well-formed UTF-8.
std::optional<std::u32string> DecodeUtf8(const std::string& text) {
  std::u32string characters;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 1;
    char32_t character = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      character = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      character = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // C0 and C1 could only begin overlong two-byte forms, so they fall through to the refusal,
      // and the overlong test below needs no two-byte case.
      length = 2;
      character = lead & 0x1F;
    } else if (lead >= 0x80) {
      return std::nullopt;
    }
    if (at + length > text.size()) return std::nullopt;
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Six more bits per continuation byte: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
      character = (character << 6) | (next & 0x3F);
    }
    const bool overlong =
        (length == 3 && character < 0x800) || (length == 4 && character < 0x10000);
    if (overlong || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
      return std::nullopt;
    }
    characters += character;
    at += length;
  }
  return characters;
}

std::string Cp437Of(const std::u32string& characters) {
  std::string bytes;
  for (const char32_t character : characters) {
    // A character without a byte in the code page is dropped, not replaced.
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
  const auto characters = DecodeUtf8(joined);
  std::string tail = characters ? Cp437Of(*characters) : joined;
  // Cut after conversion, so the limit counts code page bytes.
  if (tail.size() > CommandTailLimit) tail.resize(CommandTailLimit);
  return tail;
}
