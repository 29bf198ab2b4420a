// The command tail made from the program's arguments.

#include "core/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sharelock::core;

namespace {

TEST(CommandTail, JoinsConvertsAndCuts) {
  const struct {
    std::vector<std::string> Arguments;
    std::string Tail;
  } cases[] = {
      {{}, ""},
      {{"A1"}, "A1"},
      {{"two", "words"}, "two words"},
      {{"", "x", ""}, " x "},
      {{" lead", "trail "}, " lead trail "},
      {{"\xc3\x84"
        "1"},
       "\x8e"
       "1"},                                       // Ä
      {{"\xe2\x95\x94\xe2\x95\x90"}, "\xc9\xcd"},  // box corner and line
      {{"a\xe6\x97\xa5"
        "b"},
       "ab"},                              // no such character: dropped
      {{"\xff\x84", "x"}, "\xff\x84 x"},   // not UTF-8: kept as it is
      {{"\xc0\xaf"}, "\xc0\xaf"},          // overlong: not UTF-8
      {{"\xf8\x88\x80"}, "\xf8\x88\x80"},  // no lead byte above F4
      {{"esc\x1b[2J"}, "esc\x1b[2J"},      // shown as glyphs, never acted on
      {{std::string(100, 'a'), std::string(100, 'b')},
       std::string(100, 'a') + " " + std::string(25, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandTailOf(c.Arguments), c.Tail) << c.Tail;
}

}  // namespace
