// The checker's own statement of the sharing rule, against the table every
// SMB server and DOS's sharing support agree on.

#include "check/checks/sharing_rule.h"

#include <gtest/gtest.h>

#include "tests/support/common/sharing_table.h"

using namespace sharelock::check;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

TEST(SharingRule, TwentyFiveOfTheHundredAndFortyFourPairsCoexist) {
  int coexisting = 0;
  for (const OpenMode& existing : AllOpenModes()) {
    for (const OpenMode& next : AllOpenModes()) {
      const std::pair letters{ModeLetters(existing), ModeLetters(next)};
      EXPECT_EQ(OpensCoexist(existing, next), CoexistingPairs().contains(letters))
          << letters.first << " then " << letters.second;
      coexisting += OpensCoexist(existing, next) ? 1 : 0;
    }
  }
  EXPECT_EQ(coexisting, 25);
}

}  // namespace
