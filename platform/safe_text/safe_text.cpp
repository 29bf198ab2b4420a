/*
 * Walks text one UTF-8 sequence at a time, copying what may be shown as it stands and escaping the
 * rest for a terminal or a JSON literal. Both use one decoder; where it returns 0 they advance a
 * single byte and try again from there.
 */
#include "platform/safe_text/safe_text.h"

#include <cstdio>

namespace sharelock::safe_text {

namespace {

// The length of the valid UTF-8 sequence at `i` and its code point, or 0.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, unsigned& codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  // The smallest value that needs this length. C0 AF decodes to 0x2f, below 0x80, so that overlong
  // slash is refused.
  unsigned minimum = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, codePoint = lead & 0x1f, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, codePoint = lead & 0x0f, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; the loop below relies on this to stay in
  // bounds.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3f);
  }
  const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
  if (codePoint < minimum || codePoint > 0x10ffff || surrogate) return 0;
  return length;
}

bool IsControl(unsigned codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0);
}

std::string Escaped(const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string safe;
  for (std::size_t i = 0; i < text.size();) {
    unsigned codePoint = 0;
    const std::size_t length = Utf8Sequence(text, i, codePoint);
    // Escaping the backslash keeps a literal \x41 in the text distinct from an escaped byte.
    if (length == 0 || IsControl(codePoint) || codePoint == '\\') {
      safe += Escaped("\\x%02x", static_cast<unsigned char>(text[i]));
      // Only one byte is consumed: the control C2 9B gives \xc2, then its lone second byte is
      // invalid and gives \x9b.
      ++i;
      continue;
    }
    safe.append(text, i, length);
    i += length;
  }
  return safe;
}

std::string JsonQuoted(std::string_view text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    unsigned codePoint = 0;
    std::size_t length = Utf8Sequence(text, i, codePoint);
    if (length == 0) {
      codePoint = static_cast<unsigned char>(text[i]);
      length = 1;
    } else if (!IsControl(codePoint) && codePoint != '"' && codePoint != '\\') {
      json.append(text, i, length);
      i += length;
      continue;
    }
    if (codePoint == '"' || codePoint == '\\') {
      json += '\\';
      json += static_cast<char>(codePoint);
    } else {
      json += Escaped("\\u%04x", codePoint);
    }
    i += length;
  }
  return json + "\"";
}

}  // namespace sharelock::safe_text
