// sharelock-locks FILE: which sharing modes and which records of a data file
// are held right now, and by whom. Exit 0 listed, 1 the output could not be
// written, 2 the file cannot be read, 64 a usage error.

#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "locks/json_listing.h"
#include "locks/listing.h"
#include "locks/text_listing.h"
#include "locks/watch.h"
#include "platform/command_line/command_line.h"
#include "platform/safe_text/safe_text.h"

namespace {

constexpr char Program[] = "sharelock-locks";
constexpr int Listed = 0;
constexpr int OutputUnwritable = 1;
constexpr int FileUnreadable = 2;

constexpr char Help[] =
    "Usage: sharelock-locks [--json] [--watch] FILE\n"
    "\n"
    "Shows who holds which sharing mode and which record of FILE, a data file of\n"
    "sharelock, right now: each open mode in the letters of the Open command, each\n"
    "locked record with its bytes, the process, command and user of this machine's\n"
    "copies, and \"another machine\" for copies elsewhere on a network drive. It\n"
    "takes no lock and marks nothing, so no copy is refused because of it.\n"
    "\n"
    "  --json         the listing as JSON\n"
    "  --watch        redraw when it changes, until Ctrl+C\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0      listed (with --watch: until Ctrl+C)\n"
    "  1      the output could not be written\n"
    "  2      FILE cannot be read (missing, not a regular file, no permission)\n"
    "  64     the command line is wrong\n"
    "  128+N  signal N ended --watch\n"
    "\n"
    "The manual: man sharelock-locks.\n";

enum OptionCode { JsonOption = 256, WatchOption };

struct Arguments {
  bool Json = false;
  bool Watch = false;
  std::string File;
};

// Nothing but the status to exit with once help, the version or a usage
// error has been written. Options may also follow FILE.
std::optional<int> ReadArguments(int argc, char** argv, Arguments& arguments) {
  static const option options[] = {{"json", no_argument, nullptr, JsonOption},
                                   {"watch", no_argument, nullptr, WatchOption},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}};
  std::string problem;
  for (int code; (code = NextOption(argc, argv, ":hV", options, problem)) != -1;) {
    switch (code) {
      case JsonOption:
        arguments.Json = true;
        break;
      case WatchOption:
        arguments.Watch = true;
        break;
      case 'h':
        std::cout << Help;
        return FlushStandardOutput(Program) ? Listed : OutputUnwritable;
      case 'V':
        std::cout << VersionText(Program);
        return FlushStandardOutput(Program) ? Listed : OutputUnwritable;
      default:
        return ReportUsageError(Program, problem);
    }
  }
  if (optind == argc) return ReportUsageError(Program, "missing FILE");
  if (argc - optind > 1) {
    return ReportUsageError(Program,
                            "one FILE only, not also '" + TerminalSafe(argv[optind + 1]) + "'");
  }
  arguments.File = argv[optind];
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is an output that could not be written, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  Arguments arguments;
  if (const auto status = ReadArguments(argc, argv, arguments)) return *status;
  std::string problem;
  const auto file = OpenForListing(arguments.File, problem);
  if (!file) {
    std::cerr << Program << ": " << TerminalSafe(arguments.File) << ": " << problem << "\n";
    return FileUnreadable;
  }
  if (arguments.Watch) return WatchLocks(*file, arguments.Json, Program);
  const Listing listing = ListLocks(*file);
  std::cout << (arguments.Json ? JsonListing(listing, std::nullopt) : TextListing(listing));
  return FlushStandardOutput(Program) ? Listed : OutputUnwritable;
}
