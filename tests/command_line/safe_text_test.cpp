// Outside text never reaches the terminal as a control character, and never
// breaks the JSON.

#include "platform/safe_text/safe_text.h"

#include <gtest/gtest.h>

using namespace sharelock::safe_text;

namespace {

TEST(SafeText, TerminalSeesNoControlCharacters) {
  const struct {
    std::string In;
    std::string Shown;
  } Cases[] = {
      {"/mnt/data", "/mnt/data"},
      {"/tmp/\x1b[31mred", "/tmp/\\x1b[31mred"},
      {"a\nb\tc\x7f", "a\\x0ab\\x09c\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},                     // C1 CSI in UTF-8
      {"\xe9t\xc3", "\\xe9t\\xc3"},         // not UTF-8
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"back\\slash", "back\\x5cslash"},
  };
  for (const auto& c : Cases) EXPECT_EQ(TerminalSafe(c.In), c.Shown) << c.Shown;
}

TEST(SafeText, JsonStringsStayValid) {
  const struct {
    std::string In;
    std::string Json;
  } Cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {std::string("\0\x1b\n", 3), "\"\\u0000\\u001b\\u000a\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe9", "\"\\u00e9\""},
  };
  for (const auto& c : Cases) EXPECT_EQ(JsonQuoted(c.In), c.Json) << c.Json;
}

}  // namespace
