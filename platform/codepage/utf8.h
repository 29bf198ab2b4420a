#pragma once

// UTF-8, the encoding of the terminal, the command line and file names.

#include <optional>
#include <string>

namespace sharelock::codepage {

void AppendUtf8(std::string& out, char32_t character);

// The characters of `text` when it is well-formed UTF-8, else nothing.
std::optional<std::u32string> DecodeUtf8(const std::string& text);

}  // namespace sharelock::codepage
