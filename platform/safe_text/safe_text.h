#pragma once

// Text that comes from outside a program (a typed word, a folder name, a
// mount's source and options, a record's bytes) made safe to show: no
// control character or escape sequence ever reaches the terminal or breaks
// the JSON.

#include <string>
#include <string_view>

namespace sharelock::safe_text {

// Printable characters of valid UTF-8 stay; every other byte, and the
// backslash, is shown as \xHH.
std::string TerminalSafe(std::string_view text);

// A JSON string literal, quotes included. A byte that is not part of valid
// UTF-8 stands for the character of the same number.
std::string JsonQuoted(std::string_view text);

}  // namespace sharelock::safe_text
