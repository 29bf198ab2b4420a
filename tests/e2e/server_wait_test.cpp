// A copy whose file-service call does not return, in its terminal: the
// program built with its data-file writes held while a file exists (as a
// file server that stopped answering holds them). Row 24 tells the wait;
// the copy goes on once the call is back, and Ctrl+C or Q ends it at once,
// the terminal given back.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "tests/e2e/sharelock_copy.h"
#include "tests/support/terminal_session.h"

using namespace sharelock::test_support;

namespace {

class HeldWriteCopy {
 public:
  explicit HeldWriteCopy(const DataFolder& folder)
      : hold(folder.Path + "/hold"), Terminal(HELD_WRITES_BINARY, {"H"}, Options(folder, hold)) {}

  // Opens DATA.DAT, then starts a write that holds.
  bool StartsAHeldWrite() {
    if (!Terminal.WaitForRow(5, "(Q)uit")) return false;
    Terminal.Type("odata.dat");
    Terminal.Press(VTERM_KEY_ENTER);
    Terminal.Type("es");
    if (!Terminal.WaitForRow(1, "Access=E  Lock=S")) return false;
    std::ofstream{hold};
    Terminal.Type("w1");
    Terminal.Press(VTERM_KEY_ENTER);
    Terminal.Type("held");
    Terminal.Press(VTERM_KEY_ENTER);
    return Terminal.WaitForRow(24, "Waiting for the file server: ");
  }

  void Release() { std::filesystem::remove(hold); }

  std::string hold;
  TerminalSession Terminal;

 private:
  static TerminalOptions Options(const DataFolder& folder, const std::string& hold) {
    TerminalOptions options;
    options.WorkingDirectory = folder.Path;
    options.Environment = {"SHARELOCK_HOLD_WRITES=" + hold};
    return options;
  }
};

TEST(ServerWait, TheWaitShowsOnRow24AndGoesOnceTheCallReturns) {
  DataFolder folder;
  HeldWriteCopy copy(folder);
  ASSERT_TRUE(copy.StartsAHeldWrite()) << copy.Terminal.Screen();
  EXPECT_TRUE(copy.Terminal.WaitForRow(24, "Ctrl+C or Q ends this copy."));
  EXPECT_TRUE(copy.Terminal.Running());
  copy.Release();
  ASSERT_TRUE(copy.Terminal.WaitForRow(12, "Record Number 1 added to file"));
  EXPECT_EQ(copy.Terminal.Row(24).find_first_not_of(" "), std::string::npos);
  EXPECT_EQ(folder.Bytes("DATA.DAT"), "held" + std::string(46, ' '));
  copy.Terminal.Type(" q");
  EXPECT_EQ(copy.Terminal.WaitForExit(), 0);
}

struct Leaving {
  const char* Name;
  std::string Keys;
  int Signal;
  int ExitStatus;
  bool EndsTheJob;  // as Quit does: "END OF JOB" on row 22, the beep
};

class LeavingWhileWaiting : public ::testing::TestWithParam<Leaving> {};

// The held call never returns: the copy ends without it, and the record is
// not written. Q ends it as Quit does.
TEST_P(LeavingWhileWaiting, EndsTheCopyAtOnceWithTheTerminalGivenBack) {
  DataFolder folder;
  HeldWriteCopy copy(folder);
  ASSERT_TRUE(copy.StartsAHeldWrite()) << copy.Terminal.Screen();
  copy.Terminal.Send(GetParam().Keys);
  if (GetParam().Signal != 0) copy.Terminal.Signal(GetParam().Signal);
  EXPECT_EQ(copy.Terminal.WaitForExit(), GetParam().ExitStatus);
  EXPECT_TRUE(SameModes(copy.Terminal.Modes(), FreshTerminalModes()));
  EXPECT_FALSE(copy.Terminal.AlternateScreen());
  EXPECT_TRUE(copy.Terminal.CursorVisible());
  EXPECT_NE(copy.Terminal.Screen().find("Waiting for the file server"), std::string::npos);
  EXPECT_EQ(folder.Bytes("DATA.DAT"), "");
  // Its line stands on a row of its own, the waiting row still below it.
  const bool ended = GetParam().EndsTheJob;
  EXPECT_EQ(copy.Terminal.Screen().find("\nEND OF JOB\n") != std::string::npos, ended)
      << copy.Terminal.Screen();
  EXPECT_EQ(copy.Terminal.Bells(), ended ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, LeavingWhileWaiting,
                         ::testing::Values(Leaving{"CtrlC", "\x03", 0, 130, false},
                                           Leaving{"Q", "q", 0, 0, true},
                                           Leaving{"Sigterm", "", SIGTERM, 128 + SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
