// What the summary says of copies gone and of the time a machine was out of
// reach: a copy's end, where it was seen, bounds both.

#include "check/soak/soak_summary.h"

#include <gtest/gtest.h>

#include <optional>

using namespace sharelock::check;
using namespace sharelock::peer;

namespace {

// One copy there, whose last request is the one given.
SoakHistory WithLastRequest(std::int64_t end, int error, std::int64_t freed) {
  SoakHistory history;
  history.Machines = {"here", "ws2"};
  history.Copies = {{1, 0}};
  history.Microseconds = 10000000;
  SoakOp open;
  open.Start = 0;
  open.End = 1000;
  SoakOp last;
  last.Action = PeerAction::Read;
  last.Record = 1;
  last.Start = 2000000;
  last.End = end;
  last.Error = error;
  last.Freed = freed;
  history.Ops = {open, last};
  return history;
}

TEST(SoakSummary, ACopyGoneSaysWhenItWasSeenToEndAndBoundsItsWindow) {
  const struct {
    const char* Name;
    std::int64_t End;
    int Error;
    std::int64_t Freed;
    bool Gone;
    std::optional<double> Ended;
    double WindowTo;  // 0: no window
  } cases[] = {
      {"its serving end said it ended", NeverAnswered, PeerLost, 3000000, true, 3.0, 3.0},
      {"its link went without a word", NeverAnswered, PeerLost, NeverFreed, true, std::nullopt,
       10.0},
      {"killed there and seen to end, then went on", 2500000, PeerSlow, 2500000, false,
       std::nullopt, 2.5},
      {"answered", 2500000, 0, NeverFreed, false, std::nullopt, 0},
  };
  for (const auto& test : cases) {
    const SoakSummary summary =
        SummariseSoak(WithLastRequest(test.End, test.Error, test.Freed), {});
    ASSERT_EQ(summary.GoneCopies.size(), test.Gone ? 1u : 0u) << test.Name;
    if (test.Gone) {
      EXPECT_EQ(summary.GoneCopies[0].EndedSeconds, test.Ended) << test.Name;
    }
    if (test.WindowTo == 0) {
      EXPECT_TRUE(summary.Windows.empty()) << test.Name;
      continue;
    }
    ASSERT_EQ(summary.Windows.size(), 1u) << test.Name;
    EXPECT_EQ(summary.Windows[0].Machine, "ws2") << test.Name;
    EXPECT_DOUBLE_EQ(summary.Windows[0].FromSeconds, 2.0) << test.Name;
    EXPECT_DOUBLE_EQ(summary.Windows[0].ToSeconds, test.WindowTo) << test.Name;
  }
}

}  // namespace
