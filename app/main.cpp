/*
 * Entry point: reads the command line, then either answers it at once or starts the full-screen
 * run with the remaining words as the copy tag. ReadArguments sorts the line into run, help,
 * version or wrong, and main hands the last three to AnswerCommandLine. The exit status is
 * whatever the chosen path returns.
 */
#include <string>
#include <vector>

#include "app/run_program.h"
#include "core/command_tail.h"
#include "platform/command_line/command_line.h"
#include "platform/console/terminal_device.h"

using namespace sharelock::core;
using namespace sharelock::app;
using namespace sharelock::command_line;
using namespace sharelock::console;

namespace {

constexpr const char* Program = "sharelock";

constexpr const char* UsageText =
    "Usage: sharelock [OPTION]... [--] [TAG]...\n"
    "Test shared file access and record locking on one file of 50-byte records,\n"
    "in a full-screen menu. Run several copies side by side, each with its own\n"
    "TAG (shown upper-cased after Copy=), against the same file: on one machine,\n"
    "or on workstations that share a network drive.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end the options: every word after it is part of the tag\n"
    "\n"
    "Keys at the menu: O open, R read, W write, L lock, U unlock, C close,\n"
    "Q or Ctrl+Z quit; Ctrl+C ends the program at once.\n"
    "\n"
    "Exit status:\n"
    "  0      after Quit\n"
    "  1      it cannot run (no terminal, unknown TERM), or its output cannot be written\n"
    "  64     the command line is wrong\n"
    "  128+N  signal N ended it (130 for Ctrl+C)\n"
    "\n"
    "The manual: man sharelock. Checking a folder unattended: man sharelock-check.\n";

// The all-zero entry ends the table, as getopt_long requires.
const option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

const ProgramTexts Texts{Program, UsageText, 1};

struct Arguments {
  std::vector<std::string> Tag;
};

CommandLineAsks ReadArguments(int argc, char** argv, Arguments& arguments, std::string& problem) {
  // One call is enough, since each option settles the outcome by itself: with "-h -V" help wins.
  // The leading "+" stops option reading at the first plain word, so "A -h" gives the tag words
  // "A" and "-h".
  switch (NextOption(argc, argv, "+:hV", LongOptions, problem)) {
    case -1:
      // Every word after the options is the copy tag, dashes and all.
      arguments.Tag.assign(argv + optind, argv + argc);
      return CommandLineAsks::Run;
    case 'h':
      return CommandLineAsks::Help;
    case 'V':
      return CommandLineAsks::Version;
    default:
      return CommandLineAsks::Wrong;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::string problem;
  const CommandLineAsks asks = ReadArguments(argc, argv, arguments, problem);
  // Settled before the terminal device is opened, so help, version and a wrong command line need
  // no terminal.
  if (asks != CommandLineAsks::Run) return AnswerCommandLine(Texts, asks, problem);
  return RunProgram(OpenTerminalDevice(), CommandTailOf(arguments.Tag));
}
