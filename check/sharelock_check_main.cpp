// sharelock-check [OPTIONS] FOLDER: proves, in one command, whether a folder
// keeps copies of the program apart, on this machine or between two. Exit 0
// when every check passed, 1 when one failed, 2 when the folder, the peer or
// the report could not be used, 64 for a command line it does not take.

#include <string>

#include "check/arguments.h"
#include "check/link/serving_end.h"
#include "check/run/check_command.h"
#include "check/soak/soak_command.h"
#include "platform/command_line/command_line.h"

using namespace sharelock::check;
using namespace sharelock::command_line;

namespace {

// Turns the command line into one of four commands: the serving end, the judge of a saved history,
// the soak, or the folder checks when none of those is asked for. main has ReadArguments fill an
// Arguments value and goes on to Run only when the answer is to run; otherwise AnswerCommandLine
// replies from Texts and the problem text. Run passes each command the parts of Arguments it
// needs, and the command's result becomes the exit status.
constexpr int CannotCheck = 2;

// The compiler joins these literals into one string and adds nothing between them, so each line of
// help must bring its own \n. The limits and defaults in it, such as 1 to 16 copies and 4 unless
// given, are plain text tied to no constant: a change to the option itself has to be repeated
// here.
constexpr char Help[] =
    "Usage: sharelock-check [--json] [--junit FILE] [--peer COMMAND]\n"
    "                       [--repeat N | --for DURATION] [--server-wait DURATION]\n"
    "                       [--silent-after DURATION] FOLDER\n"
    "       sharelock-check --soak [--copies N] [--files F] [--for DURATION]\n"
    "                       [--seed S] [--peer COMMAND]... [--history FILE]\n"
    "                       [--server-wait DURATION] [--silent-after DURATION]\n"
    "                       [--json] [--junit FILE] FOLDER\n"
    "       sharelock-check --judge FILE [--json] [--junit FILE]\n"
    "       sharelock-check --serve FOLDER\n"
    "\nChecks that FOLDER keeps copies of sharelock apart: every pair of sharing\n"
    "modes, record locks between processes, that each sees the other's writes,\n"
    "and the mount's locking options.\n\n"
    "  --json            the report as one JSON object on standard output\n"
    "  --junit FILE      also write a JUnit XML report to FILE\n"
    "  --peer COMMAND    run copies B and C on another workstation through COMMAND\n"
    "                    (run by /bin/sh), which starts the serving end there, e.g.\n"
    "                    --peer 'ssh ws2 sharelock-check --serve /mnt/share/test'\n"
    "  --serve FOLDER    be that serving end, with no other option: speak on standard\n"
    "                    input and output only\n"
    "  --repeat N        run the whole set N times\n"
    "  --for DURATION    run the whole set again and again for DURATION: 90 or 90s\n"
    "                    (seconds), 10m, 1h; not with --repeat\n"
    "  --soak            instead of the checks, copies doing random work at once\n"
    "                    (N here and N on each --peer's workstation), every answer\n"
    "                    judged\n"
    "  --copies N        copies on each machine in the soak (1 to 16; 4)\n"
    "  --files F         data files the soak's copies share (1 to 8; 2)\n"
    "  --seed S          the soak's random streams, to replay one (random)\n"
    "  --history FILE    write the soak's every request and answer to FILE (JSON\n"
    "                    lines)\n"
    "  --judge FILE      judge a soak's saved history again\n"
    "  --server-wait DURATION\n"
    "                    how long to wait for a file server that stops answering,\n"
    "                    from when it stopped, before giving up (exit 2); 60s unless\n"
    "                    given\n"
    "  --silent-after DURATION\n"
    "                    how long a question to the file server may go unanswered\n"
    "                    before it counts as stopped: 0.5s to 10m; 5s unless given\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0      every check passed (in every round); the soak found no violation\n"
    "  1      a check failed; the soak found a violation\n"
    "  2      the folder, the peer or a report could not be used, the file server\n"
    "         stopped answering, or the output could not be written; one line on\n"
    "         standard error says which\n"
    "  64     the command line is wrong\n"
    "  128+N  signal N ended it (130 for Ctrl+C), after removing the scratch file\n"
    "\n"
    "The manual: man sharelock-check. The JSON report and the wire in full:\n"
    "check/README.md.gz in sharelock's documentation (share/doc/sharelock).\n";

// CannotCheck is the status 2 that Help lists, so the two must change together.
const ProgramTexts Texts{CheckerName, Help, CannotCheck};

// The order of the tests decides which command wins: with both Judge and Soak set, the history
// would be judged and no soak run.
int Run(const Arguments& arguments) {
  if (arguments.Serve) return ServeFolder(arguments.Folder);
  // The braces fill SoakOutputs in the order Json, Junit, History. The last two have the same
  // type, so swapping them would still compile and would send one file's text to the other's name.
  // History stays empty because judging reads a history and writes none.
  if (arguments.Judge) return JudgeCommand(*arguments.Judge, {arguments.Json, arguments.Junit, {}});
  if (arguments.Soak) {
    return SoakCommand(SoakPlanOf(arguments), {arguments.Json, arguments.Junit, arguments.History});
  }
  return CheckCommand(CheckPlanOf(arguments), {arguments.Json, arguments.Junit});
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::string problem;
  const CommandLineAsks asks = ReadArguments(argc, argv, arguments, problem);
  // Returns before Run, so asking for help or mistyping an option starts no command and leaves the
  // folder alone.
  if (asks != CommandLineAsks::Run) return AnswerCommandLine(Texts, asks, problem);
  return Run(arguments);
}
