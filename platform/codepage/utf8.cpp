/*
 * Converts between Unicode characters and UTF-8 bytes. Encoding appends one character to a string
 * the caller owns; decoding takes a whole text and gives up at the first malformed sequence, so no
 * partial result comes back.
 */
#include "platform/codepage/utf8.h"

namespace sharelock::codepage {

// Does not check its input: surrogates and values above 0x10FFFF are encoded too, though
// DecodeUtf8 refuses them. U+00E9 takes two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (character >> 18));
    out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
}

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
      length = 2;
      character = lead & 0x1F;
    } else if (lead >= 0x80) {
      // Catches stray continuation bytes, 0xC0 and 0xC1 (which could only begin overlong forms)
      // and 0xF5 upwards.
      return std::nullopt;
    }
    // Must come before the loop, which reads length - 1 bytes past the lead.
    if (at + length > text.size()) return std::nullopt;
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      character = (character << 6) | (next & 0x3F);
    }
    // E0 80 80 would give 0, which fits in one byte. Two-byte forms need no test, as a lead of
    // 0xC2 gives at least 0x80.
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

}  // namespace sharelock::codepage
