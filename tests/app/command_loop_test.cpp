// The command loop, the quit sequence, the error trap and start-up, on the
// in-memory console and the fake file layer.

#include <string>
#include <vector>

#include "app/error_trap.h"
#include "core/program_state.h"
#include "platform/console/console.h"
#include "platform/end_of_run.h"
#include "tests/support/program/core_fixture.h"
#include "tests/support/program/fake_shared_file.h"

using namespace sharelock::core;
using namespace sharelock::app;
using namespace sharelock::console;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

using Strings = std::vector<std::string>;

// Runs the command loop on queued keys and compares the screen, bells and file requests that are
// left behind. RunWhole goes through start-up with a copy tag, while RunFromRestart enters with
// the State the test has filled in; both return the exit status, or -1 when the queued keys run
// out before the run has ended. Screens are kept from the sharing probes and from the polls for a
// key, so a test can look at moments that were later drawn over. Failures are handed out one to a
// file request, in order.
const std::string Menu = "    (O)pen,(R)ead,(W)rite,(L)ock,(U)nlock,(C)lose,(Q)uit";

std::string StartScreen(const std::string& tag) {
  return "No File Is Open\n"
         "SHARE is Installed  Copy=" +
         tag +
         "\n"
         "Locked Record Number: None\n"
         "\n" +
         Menu + "\n";
}

// Row 5 as the status rows were drawn again after the command.
std::string EchoAfterCommand(int probe) {
  // Probe 0 belongs to the first draw, so probe 1 is the one made after the first command; at()
  // throws if that redraw never came.
  const std::string& screen = FakeFiles.ScreensAtProbes.at(probe);
  std::size_t start = 0;
  // Each turn moves past one line end, so after four turns start is at the first character of row
  // 5.
  for (int row = 1; row < 5; ++row) start = screen.find('\n', start) + 1;
  return screen.substr(start, screen.find('\n', start) - start);
}

using CommandLoopTest = CoreTest;

TEST_F(CommandLoopTest, StartScreenWaitsAtTheMenuInItsColours) {
  EXPECT_EQ(RunWhole(""), -1);
  EXPECT_EQ(Rows(1, 6), StartScreen("") + "\n");
  EXPECT_EQ(CursorRow(), 5);
  // The menu is 56 characters long and one blank follows it, so the cursor waits in column 58,
  // where the echo will go.
  EXPECT_EQ(CursorColumn(), 58);
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(CurrentAttribute(), 23);
  EXPECT_EQ(CellAt(1, 1).Attribute, 23);
  EXPECT_EQ(CellAt(25, 80).Attribute, 23);
}

TEST_F(CommandLoopTest, CopyTagLosesLeadingBlanksOnly) {
  RunWhole(" abc ");
  EXPECT_EQ(State.CopyTag, "ABC ");
  RunWhole("   ");
  EXPECT_EQ(State.CopyTag, "");
  // Bytes above 127 are upper-cased too (0x84 to 0x8e, 0x87 to 0x80), and the blank and the tab
  // inside the tag stay.
  RunWhole("\x84t\x87 \tx");
  EXPECT_EQ(State.CopyTag, "\x8eT\x80 \tX");
  EXPECT_EQ(Rows(2, 2), "SHARE is Installed  Copy=\x8eT\x80 \tX\n");
}

TEST_F(CommandLoopTest, InvalidKeysAreDroppedWithoutEchoOrSound) {
  // As characters, the scan codes 59, 72 and 71 are ';', 'H' and 'G', none of them a menu letter,
  // so these extended keys are dropped like the plain ones.
  Keys({"x", "1", Enter, "\x1b", " ", ExtendedKey(59), ExtendedKey(72), ExtendedKey(71)});
  EXPECT_EQ(RunWhole(""), -1);
  EXPECT_EQ(Rows(1, 6), StartScreen("") + "\n");
  EXPECT_EQ(CursorColumn(), 58);
  EXPECT_EQ(Bells(), 0);
  EXPECT_EQ(FakeFiles.ScreensAtProbes.size(), 1u);  // no redraw either
}

TEST_F(CommandLoopTest, MenuLettersRunTheirCommands) {
  State.FileOpen = True;
  // Unlock asks for no number: it uses the 7 that lock recorded. After the close, r and w only
  // show a box each, and x and y dismiss those boxes.
  Keys({"l", "7", Enter, "u", "c", "r", "x", "w", "y"});
  EXPECT_EQ(RunFromRestart(), -1);
  EXPECT_EQ(FakeFiles.Requests, (Strings{"lock 7", "unlock 7", "close 12"}));
  EXPECT_EQ(EchoAfterCommand(1), Menu + " L");
  EXPECT_EQ(BoxesSeen(), (Strings{" You must have a file OPEN first", " No File Open"}));
}

TEST_F(CommandLoopTest, LowerCaseOOpensAndIsEchoedUpperCase) {
  Keys({"o", "data", Enter, "r", "s"});
  EXPECT_EQ(RunWhole("A1"), -1);
  // The name reaches the file layer padded with blanks to 30 characters, here 4 + 26.
  EXPECT_EQ(FakeFiles.Requests, Strings{"open DATA" + std::string(26, ' ')});
  EXPECT_EQ(EchoAfterCommand(1), Menu + " O");
  EXPECT_EQ(Rows(1, 3),
            "DATA Is Open  Access=R  Lock=S\n"
            "SHARE is Installed  Copy=A1\n"
            "Locked Record Number: None\n");
}

TEST_F(CommandLoopTest, ExtendedKeysPassingTheTestRunNothing) {
  // End ("O"), PgDn ("Q"), and Alt+F10 (113, "q" upper-cased to "Q").
  for (const int scanCode : {79, 81, 113}) {
    // The counts below are for a single run, so each scan code starts from a fresh fixture.
    SetUp();
    Keys({ExtendedKey(scanCode)});
    EXPECT_EQ(RunWhole(""), -1) << scanCode;
    // The zero byte that leads an extended key reads back as ~, and the echo is upper-cased, so
    // 113 shows Q just as 81 does.
    const std::string echo = std::string("~") + (scanCode == 79 ? "O" : "Q");
    EXPECT_EQ(EchoAfterCommand(1), Menu + " " + echo) << scanCode;
    EXPECT_EQ(FakeFiles.ScreensAtProbes.size(), 2u) << scanCode;  // drawn again, loop restarted
    EXPECT_EQ(Rows(1, 6), StartScreen("") + "\n") << scanCode;
    EXPECT_TRUE(FakeFiles.Requests.empty()) << scanCode;
    EXPECT_EQ(Bells(), 0) << scanCode;
  }
}

// The rows drawn after a command are cleared at once and drawn again; the
// second draw shows the first one's answer. A restart after a trapped
// error asks afresh.
TEST_F(CommandLoopTest, TheSharingProbeRunsOncePerMenuCycle) {
  FakeFiles.SharingInstalled = false;
  Keys({ExtendedKey(79), ExtendedKey(79), ExtendedKey(79)});
  EXPECT_EQ(RunFromRestart(), -1);
  // With a probe for each draw instead of each cycle, three keys would give 1 + 3 * 2 = 7.
  EXPECT_EQ(FakeFiles.ScreensAtProbes.size(), 4u);  // the first rows, then after each key
  EXPECT_EQ(Rows(2, 2), "SHARE is  NOT Installed  Copy=\n");

  SetUp();
  State.LockedRecord = 7;
  FakeFiles.Failures = {70};
  Keys({"u", "x"});
  EXPECT_EQ(RunFromRestart(), -1);
  EXPECT_EQ(BoxesSeen(), Strings{" Error # : 70"});
  EXPECT_EQ(FakeFiles.ScreensAtProbes.size(), 2u);  // the first rows, the restart's
}

TEST_F(CommandLoopTest, QuitShowsEndOfJobBeepsAndClosesWithoutUnlock) {
  for (const std::string& quitKey : {std::string("q"), CtrlZ}) {
    SetUp();
    State.FileOpen = True;
    State.FileName = "DATA.DAT";
    State.LockedRecord = 7;
    // x is dropped as an invalid key, and c is queued only to show that it is left unread.
    Keys({"x", quitKey, "c"});
    EXPECT_EQ(RunFromRestart(), 0);
    // Row 5 keeps the echo, the 16 line ends are the empty rows 6 to 21, and the message stands on
    // row 22 with the cursor below it.
    EXPECT_EQ(Rows(5, 23), Menu + " " + (quitKey == CtrlZ ? CtrlZ : "Q") + "\n" +
                               std::string(16, '\n') + "END OF JOB\n\n");
    EXPECT_EQ(Rows(1, 1), "DATA.DAT Is Open  Access=  Lock=\n");  // the screen stays
    EXPECT_EQ(CursorRow(), 23);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(Bells(), 1);
    EXPECT_EQ(FakeFiles.Requests, Strings{"close all"});
    EXPECT_EQ(Console.Memory.Keys.size(), 1u);  // nothing read after the quit key
  }
}

TEST_F(CommandLoopTest, QuitEndsTheWholeRunWithStatusZero) {
  Keys({"Q"});
  EXPECT_EQ(RunWhole(""), 0);
  EXPECT_EQ(Console.Memory.Releases, 1);
}

TEST_F(CommandLoopTest, KeysTypedAheadAreTakenOneAtATime) {
  // No file is open in this run, and close is passed on to the file layer all the same, both
  // times.
  Keys({"x", "c", "y", "C", "q"});
  EXPECT_EQ(RunFromRestart(), 0);
  EXPECT_EQ(FakeFiles.Requests, (Strings{"close 12", "close 12", "close all"}));
}

TEST_F(CommandLoopTest, CtrlBreakEndsTheRunWithFilesClosed) {
  // The first poll takes c and the second meets the break, so q is never read.
  Console.BreakAtPoll = 2;
  Keys({"c", "q"});
  EXPECT_EQ(RunWhole(""), BreakExitStatus);
  EXPECT_EQ(FakeFiles.Requests, (Strings{"close 12", "close all"}));
  EXPECT_EQ(Bells(), 0);
  EXPECT_EQ(Console.Memory.Releases, 1);
}

using ErrorTrapTest = CoreTest;

TEST_F(ErrorTrapTest, EachFailingStepShowsItsOwnBoxAndTheLoopRestarts) {
  State.LockedRecord = 7;
  State.RecordText = "12  ";
  // The first unlock fails with 70 and the second with 5. A failed unlock leaves the record number
  // in place, which is why both requests name record 7.
  FakeFiles.Failures = {70, 5};
  // Q dismissing the first box is consumed: it does not quit. So is End,
  // both of its characters.
  Keys({"u", "Q", "U", ExtendedKey(79)});
  EXPECT_EQ(RunFromRestart(), -1);
  EXPECT_EQ(BoxesSeen(), (Strings{" Error # : 70", " Error # : 5"}));
  EXPECT_EQ(FakeFiles.Requests, (Strings{"unlock 7", "unlock 7"}));
  EXPECT_EQ(State.LockedRecord, 7);
  EXPECT_EQ(State.MenuKey, "U");
  // End arrives as a zero byte followed by O. Only the zero byte is kept here; were the O left in
  // the queue, the menu would take it for the open command.
  EXPECT_EQ(State.AnyKey, std::string(1, '\0'));
  EXPECT_EQ(State.ErrorFlag, False);
  EXPECT_EQ(State.RecordText, "");
  EXPECT_EQ(Rows(1, 6),
            "No File Is Open\n"
            "SHARE is Installed  Copy=\n"
            "Locked Record Number:  7\n"
            "\n" +
                Menu + "\n\n");
  EXPECT_EQ(Rows(12, 14), "\n\n\n");
  EXPECT_EQ(CurrentAttribute(), 23);
  EXPECT_EQ(Bells(), 0);
}

TEST_F(ErrorTrapTest, TheBoxShowsOverTheAbandonedCommand) {
  State.FileOpen = True;
  State.FileName = "DATA.DAT";
  State.AccessChoice = "R";
  State.LockChoice = "S";
  FakeFiles.Failures = {70};
  Keys({"l", "3", Enter, "x"});
  EXPECT_EQ(RunFromRestart(), -1);
  // The last poll is the menu's, after the restart, with no keys left; the one before it is the
  // box's own wait, when the box was still on the screen.
  const std::string& atBox = Console.ScreensAtPolls.at(Console.ScreensAtPolls.size() - 2);
  EXPECT_NE(atBox.find("\xba Error # : 70\xba"), std::string::npos) << atBox;
  EXPECT_NE(atBox.find(" Lock What Record Number?3"), std::string::npos) << atBox;
  // The file stays open, its letters are gone, the request stays recorded.
  EXPECT_EQ(Rows(1, 3),
            "DATA.DAT Is Open  Access=  Lock=\n"
            "SHARE is Installed  Copy=\n"
            "Locked Record Number:  3\n");
}

TEST_F(ErrorTrapTest, NumbersFrom241EndTheRunWithTheErrorLine) {
  // The 0 lets the open succeed, so that 241 falls on the lock request.
  FakeFiles.Failures = {0, 241};
  Keys({"o", "d", Enter, "e", "s", "l", "1", Enter, "q"});
  EXPECT_EQ(RunWhole(""), 1);
  EXPECT_EQ(Rows(10, 11), "     Lock What Record Number?1\nError 241\n");  // below the failing step
  EXPECT_EQ(CellAt(11, 1).Attribute, 7);
  EXPECT_EQ(CurrentAttribute(), 7);
  EXPECT_TRUE(BoxesSeen().empty());
  // Row 22 is where a normal quit writes its message, so it must stay empty here.
  EXPECT_EQ(Rows(22, 22), "\n");
  EXPECT_EQ(Bells(), 0);
  EXPECT_EQ(FakeFiles.Requests.back(), "close all");
}

TEST_F(ErrorTrapTest, AnErrorWhileTheTrapWaitsEndsTheRun) {
  State.LockedRecord = 7;
  FakeFiles.Failures = {70};
  Console.FailAtPoll = 2;  // the error box's wait
  Keys({"u", "x"});
  // 57 is below 241, yet the run ends: an error raised inside the trap is not trapped again, and x
  // stays in the queue.
  EXPECT_EQ(RunFromRestart(), 1);
  EXPECT_EQ(BoxesSeen(), Strings{" Error # : 70"});
  EXPECT_EQ(Rows(6, 6), "Error 57\n");
  EXPECT_EQ(Console.Memory.Keys.size(), 1u);
}

TEST_F(ErrorTrapTest, RunningOutOfMemoryEndsTheRunAsError7) {
  // Memory runs out at the first wait for a key, with the cursor still in the menu row, so the
  // error line lands on row 6.
  Console.OutOfMemoryAtPoll = 1;
  Keys({"o"});
  EXPECT_EQ(RunWhole("A"), 1);
  EXPECT_EQ(Rows(6, 6), "Error 7\n");
  EXPECT_EQ(FakeFiles.Requests.back(), "close all");
  EXPECT_EQ(Console.Memory.Releases, 1);
}

TEST_F(ErrorTrapTest, FatalErrorWritesTheErrorLineOnTheNextRow) {
  SetColours(15, 4);
  MoveCursor(12, 30);
  // FatalError ends the run by throwing EndOfRun, which carries the exit status; getting past the
  // call would mean that it had returned.
  try {
    FatalError(RunError{64});
    ADD_FAILURE() << "the run did not end";
  } catch (const EndOfRun& end) {
    EXPECT_NE(end.ExitStatus, 0);
  }
  EXPECT_EQ(Rows(13, 13), "Error 64\n");
  EXPECT_EQ(CellAt(13, 1).Attribute, 7);
  EXPECT_EQ(Bells(), 0);
}

}  // namespace
