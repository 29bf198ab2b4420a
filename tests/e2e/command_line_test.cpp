// sharelock's command line as a user types it: the options, the end of the
// options, a wrong option, output that cannot be written, and the words
// that become the copy tag.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/common/program_run.h"
#include "tests/support/terminal_session.h"

using namespace sharelock::test_support;

namespace {

constexpr const char* TryHelp = "Try 'sharelock --help' for more information.\n";

struct OptionCase {
  std::vector<std::string> Arguments;
  int ExitStatus;
  std::string OutStart;  // what standard output starts with
  std::string Err;
};

ProgramRun RunSharelock(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {SharelockBinary()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command);
}

// Through the shell, for what the shell does before the program starts.
ProgramRun RunSharelockShell(const std::string& arguments) {
  return RunProgram({"/bin/sh", "-c", "exec \"$0\" " + arguments, SharelockBinary()});
}

TEST(CommandLine, EachOptionAndEachWrongOne) {
  const std::string usage = "Usage: sharelock [OPTION]... [--] [TAG]...\n";
  const std::string version = std::string("sharelock ") + SHARELOCK_VERSION + "\n";
  const OptionCase cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--he"}, 0, usage, ""},  // an unambiguous abbreviation
      {{"-h", "--version"}, 0, usage, ""},
      {{"--version"}, 0, version, ""},
      {{"-V"}, 0, version, ""},
      {{"--versoin"}, 64, "", std::string("sharelock: unknown option '--versoin'\n") + TryHelp},
      {{"-x"}, 64, "", std::string("sharelock: unknown option '-x'\n") + TryHelp},
      {{"-xh"}, 64, "", std::string("sharelock: unknown option '-x'\n") + TryHelp},
      {{"-v"}, 64, "", std::string("sharelock: unknown option '-v'\n") + TryHelp},
      {{"--help=yes"},
       64,
       "",
       std::string("sharelock: option '--help' takes no value\n") + TryHelp},
  };
  for (const OptionCase& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.Arguments));
    const ProgramRun run = RunSharelock(test.Arguments);
    EXPECT_EQ(run.ExitStatus, test.ExitStatus);
    if (test.OutStart.empty()) {
      EXPECT_EQ(run.Out, "");
    } else {
      EXPECT_TRUE(run.Out.starts_with(test.OutStart)) << run.Out;
    }
    EXPECT_EQ(run.Err, test.Err);
  }
}

TEST(CommandLine, HelpNamesTheOptionsTheExitStatusesAndTheManual) {
  const ProgramRun run = RunSharelock({"--help"});
  for (const char* part : {"-h, --help", "-V, --version", "\n  --  ", "Exit status:", "\n  0 ",
                           "\n  1 ", "\n  64 ", "\n  128+N ", "man sharelock"}) {
    EXPECT_NE(run.Out.find(part), std::string::npos) << part;
  }
}

TEST(CommandLine, VersionHasTheLicenceLine) {
  const ProgramRun run = RunSharelock({"--version"});
  EXPECT_NE(run.Out.find("\nLicense MIT"), std::string::npos) << run.Out;
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAnError) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const ProgramRun run = RunSharelockShell(std::string(option) + " >/dev/full");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, "sharelock: cannot write to standard output: No space left on device\n");
  }
}

// Options end at "--" and at the first word that is not one: every word
// from there on is the tag, however it starts.
TEST(CommandLine, TheWordsAfterTheOptionsAreTheTag) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--", "-x", "--help"}, "Copy=-X --HELP"},
      {{"ws1", "--version"}, "Copy=WS1 --VERSION"},
      {{"--", "--"}, "Copy=--"},
      {{"-", "-x"}, "Copy=- -X"},
  };
  for (const auto& [arguments, shown] : cases) {
    SCOPED_TRACE(shown);
    TerminalSession copy(SharelockBinary(), arguments);
    ASSERT_TRUE(copy.WaitForRow(5, "(Q)uit")) << copy.Screen();
    const std::string row = copy.Row(2);
    EXPECT_EQ(row.substr(row.find("Copy=")).substr(0, shown.size() + 1), shown + " ") << row;
    copy.PressCtrl('c');  // Quit's beep would pause each copy
    EXPECT_EQ(copy.WaitForExit(), 128 + SIGINT);
  }
}

}  // namespace
