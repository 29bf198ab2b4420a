// sharelock-locks FILE: which sharing modes and which records of a data file
// are held right now, and by whom. Exit 0 listed, 1 the output could not be
// written, 2 the file cannot be read, 64 a usage error.

#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "locks/listing.h"
#include "locks/output_form.h"
#include "locks/watch.h"
#include "platform/command_line/command_line.h"
#include "platform/files/file_name.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::locks;
using namespace sharelock::safe_text;
using namespace sharelock::command_line;
using namespace sharelock::files;

namespace {

// Begins the error messages written below and is handed on to the functions that report errors
// themselves.
constexpr char Program[] = "sharelock-locks";
constexpr int Listed = 0;
constexpr int OutputUnwritable = 1;
constexpr int FileUnreadable = 2;

constexpr char Help[] =
    "Usage: sharelock-locks [OPTION]... FILE\n"
    "\n"
    "Shows who holds which sharing mode and which record of FILE, a data file of\n"
    "sharelock, right now: each open mode in the letters of the Open command, each\n"
    "locked record with its bytes, the process, command and user of this machine's\n"
    "copies, and \"another machine\" for copies elsewhere on a network drive. It\n"
    "takes no lock and marks nothing, so no copy is refused because of it.\n"
    "\n"
    "  -J, --json        the listing as JSON\n"
    "  -r, --raw         one line for each holder of each entry, for scripts\n"
    "  -n, --noheadings  without the file, mount and note lines (with --raw:\n"
    "                    without the line of column names)\n"
    "  -p, --pid PID     only what process PID holds\n"
    "  -l, --local       this machine's holders only: no lock test asks the\n"
    "                    server about other machines' locks\n"
    "      --watch       redraw when it changes, until Ctrl+C\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "FILE is found as sharelock finds a typed name: where no file is spelt so,\n"
    "the one whose name differs only in case.\n"
    "\n"
    "Exit status:\n"
    "  0      listed (with --watch: until Ctrl+C)\n"
    "  1      the output could not be written\n"
    "  2      FILE cannot be read (missing, not a regular file, no permission,\n"
    "         several names that differ only in case)\n"
    "  64     the command line is wrong\n"
    "  128+N  signal N ended --watch\n"
    "\n"
    "For more details see sharelock-locks(1).\n";

const ProgramTexts Texts{Program, Help, OutputUnwritable};

// Starts above every character code, so that --watch, which has no short letter, cannot collide
// with one.
enum OptionCode { WatchOption = 256 };

// What the command line chose, with the defaults for options not given. File is filled in only
// when ReadArguments returns Run.
struct Arguments {
  OutputForm Form;
  bool Watch = false;
  ListingChoices Choices;
  std::string File;
};

// A process number as -p takes it: digits only, at least 1.
std::optional<long> ProcessNumber(const char* text) {
  long number = 0;
  const char* end = text + std::strlen(text);
  // from_chars skips no blanks and takes no plus sign, and reports a number too large for long as
  // an error. It does accept a minus sign, which the test for at least 1 then refuses. "12x" stops
  // at the x, short of the end, and is refused as well.
  const auto [stop, error] = std::from_chars(text, end, number);
  if (error != std::errc() || stop != end || stop == text || number < 1) return std::nullopt;
  return number;
}

// Options may also follow FILE.
CommandLineAsks ReadArguments(int argc, char** argv, Arguments& arguments, std::string& problem) {
  // Each long option carries the code of its short letter, so one case below serves both
  // spellings. The entry of zeros ends the table and has to stay last.
  static const option options[] = {{"json", no_argument, nullptr, 'J'},
                                   {"raw", no_argument, nullptr, 'r'},
                                   {"noheadings", no_argument, nullptr, 'n'},
                                   {"pid", required_argument, nullptr, 'p'},
                                   {"local", no_argument, nullptr, 'l'},
                                   {"watch", no_argument, nullptr, WatchOption},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}};
  // In the option string the first colon asks getopt to tell a missing argument from an unknown
  // option, and the one after p says that -p takes an argument. A new short option has to be added
  // here, in the table and in the switch.
  for (int code; (code = NextOption(argc, argv, ":Jrnp:lhV", options, problem)) != -1;) {
    switch (code) {
      case 'J':
        arguments.Form.Json = true;
        break;
      case 'r':
        arguments.Form.Raw = true;
        break;
      case 'n':
        arguments.Form.Headings = false;
        break;
      case 'p':
        // Given more than once, the last -p counts, but each one has to be a valid number.
        arguments.Choices.OnlyProcess = ProcessNumber(optarg);
        if (!arguments.Choices.OnlyProcess) {
          // The argument may hold control characters, so it is made safe before it reaches the
          // terminal.
          problem = "'--pid' takes a process number, not '" + TerminalSafe(optarg) + "'";
          return CommandLineAsks::Wrong;
        }
        break;
      case 'l':
        arguments.Choices.TestOtherMachines = false;
        break;
      case WatchOption:
        arguments.Watch = true;
        break;
      case 'h':
        // Returns at once, so that help is given without a FILE and whatever follows on the
        // command line is not looked at.
        return CommandLineAsks::Help;
      case 'V':
        return CommandLineAsks::Version;
      default:
        return CommandLineAsks::Wrong;
    }
  }
  // After the options, optind is the index of the first argument that is none. The checks run in
  // order and the first that fails gives the message: -J -r without a FILE is told of the missing
  // FILE, not of the two forms.
  if (optind == argc) {
    problem = "missing FILE";
  } else if (arguments.Form.Json && arguments.Form.Raw) {
    // The two forms are refused together here, as FormedListing would otherwise let JSON win
    // without a word.
    problem = "--json and --raw are two forms of one listing: one only";
  } else if (argc - optind > 1) {
    // With "a b" as the only arguments argc is 3 and optind 1, so 2 are left and the message names
    // b.
    problem = "one FILE only, not also '" + TerminalSafe(argv[optind + 1]) + "'";
  } else {
    arguments.File = argv[optind];
    return CommandLineAsks::Run;
  }
  return CommandLineAsks::Wrong;
}

// FILE found as sharelock finds a typed name, and its holders listed once
// or watched.
int ListHolders(const Arguments& arguments) {
  // Filled where more than one name fits; the path returned is then not used.
  std::vector<std::string> several;
  const std::string path = ResolveGivenPath(arguments.File, several);
  // Guessing among the names could list the holders of the wrong file, so all of them are shown
  // and the user has to choose.
  if (!several.empty()) {
    std::cerr << Program << ": " << TerminalSafe(arguments.File)
              << ": several files have this name in another case:";
    for (const auto& match : several) std::cerr << " '" << TerminalSafe(match) << "'";
    std::cerr << "; name one as it is spelt\n";
    return FileUnreadable;
  }
  std::string problem;
  // On failure `problem` holds the reason, which is printed after the name as the user typed it,
  // not the resolved path.
  const auto file = OpenForListing(path, problem);
  if (!file) {
    std::cerr << Program << ": " << TerminalSafe(arguments.File) << ": " << problem << "\n";
    return FileUnreadable;
  }
  // Watching does its own output, and its result becomes the exit status.
  if (arguments.Watch) return WatchLocks(*file, arguments.Choices, arguments.Form, Program);
  // A single listing carries no time stamp, which belongs to --watch.
  std::cout << FormedListing(ListLocks(*file, arguments.Choices), arguments.Form, std::nullopt);
  // Output is buffered, so a full disk or a closed pipe may show only when it is flushed; the exit
  // status has to wait for that.
  return FlushStandardOutput(Program) ? Listed : OutputUnwritable;
}

}  // namespace

// Reads the command line first and touches FILE only when there is something to run. The result of
// either branch is the exit status.
int main(int argc, char** argv) {
  // A closed pipe is an output that could not be written, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  Arguments arguments;
  std::string problem;
  const CommandLineAsks asks = ReadArguments(argc, argv, arguments, problem);
  // Help, version and usage errors all end here; `problem` carries the message for a wrong command
  // line.
  if (asks != CommandLineAsks::Run) return AnswerCommandLine(Texts, asks, problem);
  return ListHolders(arguments);
}
