// The checker's own statement of the sharing rule, against the table every
// SMB server and DOS's sharing support agree on.

#include "check/checks/sharing_rule.h"

#include <gtest/gtest.h>

using namespace sharelock::check;
using namespace sharelock::files;

namespace {

TEST(SharingRule, TwentyFiveOfTheHundredAndFortyFourPairsCoexist) {
  // Row: the first open; the letters of the columns that may join it.
  const std::pair<const char*, std::vector<std::string>> Allowed[] = {
      {"RR", {"WW", "WS"}}, {"RW", {"RW", "RS"}},
      {"RE", {}},           {"RS", {"RW", "RS", "WW", "WS", "EW", "ES"}},
      {"WR", {"WR", "WS"}}, {"WW", {"RR", "RS"}},
      {"WE", {}},           {"WS", {"RR", "RS", "WR", "WS", "ER", "ES"}},
      {"ER", {"WS"}},       {"EW", {"RS"}},
      {"EE", {}},           {"ES", {"RS", "WS", "ES"}},
  };
  int coexisting = 0;
  for (const auto& [first, columns] : Allowed) {
    for (const OpenMode& existing : AllOpenModes()) {
      if (ModeLetters(existing) != first) continue;
      for (const OpenMode& next : AllOpenModes()) {
        const bool listed =
            std::find(columns.begin(), columns.end(), ModeLetters(next)) != columns.end();
        EXPECT_EQ(OpensCoexist(existing, next), listed) << first << " then " << ModeLetters(next);
        coexisting += OpensCoexist(existing, next) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(coexisting, 25);
}

}  // namespace
