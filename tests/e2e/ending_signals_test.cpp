// Signals that come while a copy ends: the exit the run chose stands, and
// the terminal is put back whole.

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/terminal_session.h"

using namespace sharelock::test_support;

namespace {

// Enough runs that the fault these guard against (a stop handled while the
// terminal was being given back) showed in every batch.
constexpr int Runs = 12;

TerminalOptions On(const std::string& term) {
  TerminalOptions options;
  options.Term = term;
  return options;
}

void ExpectTerminalPutBack(TerminalSession& copy) {
  EXPECT_TRUE(SameModes(copy.Modes(), FreshTerminalModes()));
  EXPECT_FALSE(copy.AlternateScreen());
  EXPECT_TRUE(copy.CursorVisible());
}

// After Q the beep's pause runs, then the end: stops keep coming all the
// while, as from `kill -TSTP` in a loop.
class StopsWhileQuitting : public ::testing::TestWithParam<const char*> {};

TEST_P(StopsWhileQuitting, LeaveTheQuitsExit) {
  for (int run = 0; run < Runs; ++run) {
    TerminalSession copy(SharelockBinary(), {"A"}, On(GetParam()));
    ASSERT_TRUE(copy.WaitForRow(5, "(Q)uit")) << copy.Screen();
    copy.Type("q");
    ASSERT_TRUE(copy.WaitForRow(22, "END OF JOB"));
    const auto deadline = std::chrono::steady_clock::now() + SessionTimeout;
    while (copy.Running() && std::chrono::steady_clock::now() < deadline) {
      copy.Signal(SIGTSTP);
      copy.WaitFor([] { return false; }, 2ms);
    }
    ASSERT_EQ(copy.WaitForExit(), 0) << "run " << run;
    ExpectTerminalPutBack(copy);
    EXPECT_TRUE(copy.WaitForRow(22, "END OF JOB")) << copy.Screen();
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, StopsWhileQuitting,
                         ::testing::Values("xterm-256color", "linux"), [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// Ctrl+\ typed once the terminal is back in the user's modes, where it is
// SIGQUIT, and before the copy has gone. That moment is short, so the copy
// is held still (SIGSTOP) as soon as the modes are back, the key typed, and
// the copy let go; a run that ends before it can be held is tried again.
TEST(EndingSignals, CtrlBackslashWhileEndingLeavesTheExit) {
  int held = 0;
  for (int attempt = 0; attempt < 40 && held < 3; ++attempt) {
    TerminalSession copy(SharelockBinary(), {"A"});
    ASSERT_TRUE(copy.WaitForRow(5, "(Q)uit")) << copy.Screen();
    copy.Type("q");
    ASSERT_TRUE(copy.WaitForRow(22, "END OF JOB"));
    while (copy.Running() && (copy.Modes().c_lflag & ISIG) == 0) {
    }
    copy.Signal(SIGSTOP);
    copy.WaitFor([&] { return copy.Stopped() || !copy.Running(); });
    if (!copy.Stopped()) {
      EXPECT_EQ(copy.WaitForExit(), 0);
      continue;
    }
    ++held;
    copy.Send("\x1c");
    EXPECT_TRUE(copy.WaitFor([&] { return copy.SignalPending(SIGQUIT); }));
    copy.Signal(SIGCONT);
    EXPECT_EQ(copy.WaitForExit(), 0);
    ExpectTerminalPutBack(copy);
  }
  EXPECT_GT(held, 0) << "no run could be held between giving the terminal back and the exit";
}

}  // namespace
