// sharelock-check [OPTIONS] FOLDER: proves, in one command, whether a folder
// keeps copies of the program apart, on this machine or between two. Exit 0
// when every check passed, 1 when one failed, 2 when the folder, the peer or
// the report could not be used, 64 for a command line it does not take.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "check/link/greeting.h"
#include "check/link/peer_link.h"
#include "check/link/serving_end.h"
#include "check/peer/peer_process.h"
#include "check/peer/server_watch.h"
#include "check/report/json_report.h"
#include "check/report/junit_report.h"
#include "check/report/progress.h"
#include "check/report/text_report.h"
#include "check/run/first_look.h"
#include "check/run/interrupt_cleanup.h"
#include "check/run/run_checks.h"
#include "check/run/scratch_file.h"
#include "check/run/surroundings.h"
#include "check/soak/soak_command.h"
#include "platform/command_line/command_line.h"
#include "platform/files/mount_info.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::peer;
using namespace sharelock::check;
using namespace sharelock::safe_text;
using namespace sharelock::command_line;
using namespace sharelock::files;

namespace {

constexpr char Program[] = "sharelock-check";
constexpr int AllPassed = 0;
constexpr int CheckFailed = 1;
constexpr int CannotCheck = 2;

// A threshold below this would take a loaded server's ordinary pause for
// silence; one above it leaves copies waiting for longer than any answer.
constexpr double MinSilentAfterSeconds = 0.5;
constexpr double MaxSilentAfterSeconds = 600;

// The token's writing and reading back, spoilt by a silence, is tried
// again this often at most.
constexpr int TokenAttempts = 3;

constexpr char Usage[] =
    "Usage: sharelock-check [--json] [--junit FILE] [--peer COMMAND]\n"
    "                       [--repeat N | --for DURATION] [--server-wait DURATION]\n"
    "                       [--silent-after DURATION] FOLDER\n"
    "       sharelock-check --soak [--copies N] [--files F] [--for DURATION]\n"
    "                       [--seed S] [--peer COMMAND]... [--history FILE]\n"
    "                       [--server-wait DURATION] [--silent-after DURATION]\n"
    "                       [--json] [--junit FILE] FOLDER\n"
    "       sharelock-check --judge FILE [--json] [--junit FILE]\n"
    "       sharelock-check --serve FOLDER\n";
constexpr char Help[] =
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

struct Arguments {
  std::string Folder;
  bool Json = false;
  std::optional<std::string> Junit;
  std::optional<std::string> PeerCommand;
  std::vector<std::string> Peers;
  bool Serve = false;
  bool Soak = false;
  SoakPlan Plan;
  bool SoakOptions = false;
  bool SeedGiven = false;  // one of --copies, --files, --seed, --history given
  std::optional<std::string> History;
  std::optional<std::string> Judge;
  RunLength Length;
  bool Help = false;
  bool Version = false;
};

// "90", "90s", "10m", "1h": seconds; 0 when it is none of those.
double DurationSeconds(const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return 0;
  }
  const std::string unit = text.substr(used);
  const double scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : 0;
  return value > 0 && text.find_first_not_of("0123456789.smh") == std::string::npos ? value * scale
                                                                                    : 0;
}

// A whole number from `low` to `high`, or `low - 1`.
long long Bounded(const std::string& text, long long low, long long high) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return low - 1;
  }
  const unsigned long long value = std::stoull(text);
  return value >= static_cast<unsigned long long>(low) &&
                 value <= static_cast<unsigned long long>(high)
             ? static_cast<long long>(value)
             : low - 1;
}

bool ReadSoakOption(int option, Arguments& arguments, std::string& problem);

int Rounds(const std::string& text) {
  if (text.empty() || text.size() > 7 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(text);
}

// False, with the problem, for a command line the program does not take.
// Options may also follow FOLDER.
bool ReadArguments(int argc, char** argv, Arguments& arguments, std::string& problem) {
  enum {
    JsonOption = 256,
    JunitOption,
    PeerOption,
    ServeOption,
    RepeatOption,
    ForOption,
    SoakOption,
    CopiesOption,
    FilesOption,
    SeedOption,
    HistoryOption,
    JudgeOption,
    ServerWaitOption,
    SilentAfterOption
  };
  static const option Options[] = {
      {"json", no_argument, nullptr, JsonOption},
      {"junit", required_argument, nullptr, JunitOption},
      {"peer", required_argument, nullptr, PeerOption},
      {"serve", no_argument, nullptr, ServeOption},
      {"repeat", required_argument, nullptr, RepeatOption},
      {"for", required_argument, nullptr, ForOption},
      {"soak", no_argument, nullptr, SoakOption},
      {"copies", required_argument, nullptr, CopiesOption},
      {"files", required_argument, nullptr, FilesOption},
      {"seed", required_argument, nullptr, SeedOption},
      {"history", required_argument, nullptr, HistoryOption},
      {"judge", required_argument, nullptr, JudgeOption},
      {"server-wait", required_argument, nullptr, ServerWaitOption},
      {"silent-after", required_argument, nullptr, SilentAfterOption},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  bool repeat = false;
  bool serverWait = false;  // or --silent-after
  for (int option; (option = NextOption(argc, argv, ":hV", Options, problem)) != -1;) {
    switch (option) {
      case JsonOption:
        arguments.Json = true;
        break;
      case JunitOption:
        arguments.Junit = optarg;
        break;
      case PeerOption:
        arguments.Peers.emplace_back(optarg);
        break;
      case SoakOption:
        arguments.Soak = true;
        break;
      case CopiesOption:
      case FilesOption:
      case SeedOption:
      case HistoryOption:
        arguments.SoakOptions = true;
        if (!ReadSoakOption(option == CopiesOption  ? 'c'
                            : option == FilesOption ? 'f'
                            : option == SeedOption  ? 's'
                                                    : 'y',
                            arguments, problem)) {
          return false;
        }
        break;
      case JudgeOption:
        arguments.Judge = optarg;
        break;
      case ServeOption:
        arguments.Serve = true;
        break;
      case RepeatOption:
        arguments.Length.Rounds = Rounds(optarg);
        repeat = true;
        if (arguments.Length.Rounds < 1) {
          problem = "--repeat wants a number of rounds, not '" + TerminalSafe(optarg) + "'";
          return false;
        }
        break;
      case ForOption:
        arguments.Length.Seconds = DurationSeconds(optarg);
        if (arguments.Length.Seconds <= 0) {
          problem =
              "--for wants a duration such as 90s, 10m or 1h, not '" + TerminalSafe(optarg) + "'";
          return false;
        }
        break;
      case ServerWaitOption:
        arguments.Length.ServerWaitSeconds = DurationSeconds(optarg);
        serverWait = true;
        if (arguments.Length.ServerWaitSeconds <= 0) {
          problem = "--server-wait wants a duration such as 60s, 5m or 1h, not '" +
                    TerminalSafe(optarg) + "'";
          return false;
        }
        break;
      case SilentAfterOption:
        arguments.Length.SilentAfterSeconds = DurationSeconds(optarg);
        serverWait = true;
        if (arguments.Length.SilentAfterSeconds < MinSilentAfterSeconds ||
            arguments.Length.SilentAfterSeconds > MaxSilentAfterSeconds) {
          problem = "--silent-after wants a duration from 0.5s to 10m, not '" +
                    TerminalSafe(optarg) + "'";
          return false;
        }
        break;
      case 'h':
        arguments.Help = true;
        return true;
      case 'V':
        arguments.Version = true;
        return true;
      default:
        return false;
    }
  }
  if (!arguments.Peers.empty()) arguments.PeerCommand = arguments.Peers.front();
  if (arguments.Judge) {
    if (arguments.Soak || arguments.SoakOptions || arguments.Serve || !arguments.Peers.empty() ||
        repeat || serverWait || arguments.Length.Seconds > 0) {
      problem = "--judge takes only --json and --junit";
      return false;
    }
    if (optind < argc) {
      problem = "--judge takes no folder, not '" + TerminalSafe(argv[optind]) + "'";
      return false;
    }
    return true;
  }
  if (arguments.SoakOptions && !arguments.Soak) {
    problem = "--copies, --files, --seed and --history go with --soak";
    return false;
  }
  if (arguments.Soak && (repeat || arguments.Serve)) {
    problem = "--soak does not go with --repeat or --serve";
    return false;
  }
  if (!arguments.Soak && arguments.Peers.size() > 1) {
    problem = "one --peer only, except with --soak";
    return false;
  }
  if (arguments.Soak &&
      arguments.Plan.Copies * (1 + static_cast<int>(arguments.Peers.size())) > MaxSoakCopies) {
    problem = "at most " + std::to_string(MaxSoakCopies) + " copies on all machines together";
    return false;
  }
  if (repeat && arguments.Length.Seconds > 0) {
    problem = "--repeat and --for do not go together";
    return false;
  }
  if (arguments.Serve && (arguments.Json || arguments.Junit || arguments.PeerCommand || repeat ||
                          serverWait || arguments.Length.Seconds > 0)) {
    problem = "--serve takes no other option";
    return false;
  }
  if (optind == argc) {
    problem = "no folder given";
    return false;
  }
  if (argc - optind > 1) {
    problem = "one folder only, not also '" + TerminalSafe(argv[optind + 1]) + "'";
    return false;
  }
  arguments.Folder = argv[optind];
  return true;
}

bool ReadSoakOption(int option, Arguments& arguments, std::string& problem) {
  const std::string value = optarg;
  switch (option) {
    case 'c':
      arguments.Plan.Copies = static_cast<int>(Bounded(value, 1, 16));
      if (arguments.Plan.Copies >= 1) return true;
      problem = "--copies wants a number from 1 to 16, not '" + TerminalSafe(value) + "'";
      return false;
    case 'f':
      arguments.Plan.Files = static_cast<int>(Bounded(value, 1, MaxSoakFiles));
      if (arguments.Plan.Files >= 1) return true;
      problem = "--files wants a number from 1 to " + std::to_string(MaxSoakFiles) + ", not '" +
                TerminalSafe(value) + "'";
      return false;
    case 's': {
      const long long seed = Bounded(value, 0, std::numeric_limits<long long>::max());
      arguments.Plan.Seed = static_cast<std::uint64_t>(seed);
      arguments.SeedGiven = seed >= 0;
      if (seed >= 0) return true;
      problem = "--seed wants a whole number, not '" + TerminalSafe(value) + "'";
      return false;
    }
    default:
      arguments.History = value;
      return true;
  }
}

int Soak(Arguments& arguments) {
  SoakPlan& plan = arguments.Plan;
  plan.Folder = arguments.Folder;
  plan.PeerCommands = arguments.Peers;
  if (arguments.Length.Seconds > 0) plan.Seconds = arguments.Length.Seconds;
  plan.ServerWaitSeconds = arguments.Length.ServerWaitSeconds;
  plan.SilentAfterSeconds = arguments.Length.SilentAfterSeconds;
  if (!arguments.SeedGiven) {
    std::random_device device;
    plan.Seed = (static_cast<std::uint64_t>(device()) << 20) ^ device();
  }
  return SoakCommand(plan, {arguments.Json, arguments.Junit, arguments.History});
}

std::string NameOnly(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::uint32_t Milliseconds(double seconds) {
  return static_cast<std::uint32_t>(std::lround(seconds * 1000));
}

// The link up and greeted. A serving end whose file server did not answer
// its first look is linked again, within the bound from when it was first
// told. The problem when not.
std::string OpenPeerLink(const std::string& command, CheckRun& run, PeerLink& link,
                         const RunLength& length) {
  Greeting ours = LocalGreeting(WireRole::Checker, run.Folder, "", run.FolderMount);
  ours.SilentAfterMilliseconds = Milliseconds(length.SilentAfterSeconds);
  const auto start = std::chrono::steady_clock::now();
  const auto bound = std::chrono::duration<double>(length.ServerWaitSeconds);
  std::time_t firstSince = 0;
  for (;;) {
    std::string problem;
    if (OpenLink(command, ours, link, problem)) {
      if (firstSince != 0) {
        run.Warnings.push_back(SilenceLine({"there", firstSince}, std::time(nullptr),
                                           NamesOf(run, &link)) +
                               ": the run began once it answered");
      }
      return {};
    }
    const std::time_t since = link.Theirs.ServerSilentSince;
    if (since == 0) return problem;
    if (firstSince == 0) firstSince = since;
    const Silence silence{"there", firstSince};
    const ServerNames names = NamesOf(run, &link);
    CloseLink(link);
    if (std::chrono::steady_clock::now() - start >= bound) {
      return GaveUpLine(silence, names, length.ServerWaitSeconds);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// The link up, greeted, and its folder shown to be this one, waited for
// through a silence of either file server as a round is. The problem when
// not.
std::string ConnectPeer(const std::string& command, CheckRun& run, PeerLink& link,
                        const RunLength& length) {
  if (std::string problem = OpenPeerLink(command, run, link, length); !problem.empty()) {
    return problem;
  }
  run.Theirs = link.Theirs;
  if (SameMachine(LocalGreeting(WireRole::Checker, run.Folder, "", run.FolderMount), link.Theirs)) {
    run.Warnings.push_back(
        "the peer runs on this machine (the same boot id): nothing crossed a network");
  }
  const std::string token = RandomToken();
  for (int attempt = 1;; ++attempt) {
    Silence silence;
    std::string problem;
    if (const AsideAnswer answer = WriteScratchToken(token); answer.ServerSilentSince != 0) {
      silence = {"here", answer.ServerSilentSince};
      problem = NotAnsweringLine(silence, NamesOf(run, &link));
    } else if (const int error = answer.Result; error != 0) {
      return error == ScratchNotPlain
                 ? ScratchNotPlainLine
                 : std::string("cannot write the scratch file: ") + std::strerror(error);
    } else if (ConfirmSameFolder(link, NameOnly(run.ScratchFile), token, problem, silence.Since)) {
      return {};
    } else if (silence.Since == 0) {
      return problem;
    } else {
      silence.To = "there";
    }
    if (attempt == TokenAttempts) return problem;
    try {
      AwaitServers(silence, &link, NamesOf(run, &link), length.ServerWaitSeconds);
    } catch (const SurroundingsTrouble& trouble) {
      return trouble.What;
    }
  }
}

// Opened, and emptied, before the run: a report that cannot be written is
// known at once rather than after an hour of checks, and an interrupted run
// leaves no earlier run's report behind as if it were its own. -1, with the
// line on standard error, when it cannot be.
int OpenJunit(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file == -1) {
    std::cerr << Program << ": cannot write the JUnit report " << TerminalSafe(path) << ": "
              << std::strerror(errno) << "\n";
  }
  return file;
}

bool WriteJunit(int file, const std::string& path, const CheckRun& run) {
  const std::string report = JunitReport(run);
  std::size_t written = 0;
  int cause = 0;
  while (written < report.size() && cause == 0) {
    const ssize_t n = write(file, report.data() + written, report.size() - written);
    if (n > 0) written += static_cast<std::size_t>(n);
    if (n < 0 && errno != EINTR) cause = errno;
  }
  if (close(file) != 0 && cause == 0) cause = errno;
  if (cause == 0) return true;
  std::cerr << Program << ": cannot write the JUnit report " << TerminalSafe(path) << ": "
            << std::strerror(cause) << "\n";
  return false;
}

int Finish(const Arguments& arguments, int junit, CheckRun& run) {
  if (!run.Problem.empty()) std::cerr << Program << ": " << TerminalSafe(run.Problem) << "\n";
  bool written = true;
  if (arguments.Json) {
    written = WriteStandardOutput(Program, JsonReport(run));
  } else if (run.Problem.empty()) {
    written = WriteStandardOutput(Program, TextReport(run));
  }
  if (junit != -1) written = WriteJunit(junit, *arguments.Junit, run) && written;
  if (!run.Problem.empty() || !written) return CannotCheck;
  return PassedCount(run) == CheckCount(run) ? AllPassed : CheckFailed;
}

int Check(const Arguments& arguments) {
  if (!StandardOutputOpenForWriting(Program)) return CannotCheck;
  const int junit = arguments.Junit ? OpenJunit(*arguments.Junit) : -1;
  if (arguments.Junit && junit == -1) return CannotCheck;
  ArmInterruptCleanup();
  CheckRun run = NewRun(arguments.Folder);
  // Before anything here touches the folder: a server out of reach from
  // the start is then told, not waited for in the kernel.
  StartServerWatch(arguments.Folder, arguments.Length.SilentAfterSeconds);
  const FirstLook look = LookAtFolder(arguments.Folder, 1, arguments.Length.ServerWaitSeconds);
  if (look.Paths.empty()) {
    run.Problem = look.Problem;
    CleanUpAndDisarm();
    StopServerWatch();
    return Finish(arguments, junit, run);
  }
  run.ScratchFile = look.Paths.front();
  if (!look.Warning.empty()) run.Warnings.push_back(look.Warning);
  run.FolderMount = look.Mount;
  if (look.Mount) run.FolderSource = look.Mount->Source;
  PeerLink link;
  if (arguments.PeerCommand) {
    run.Problem = ConnectPeer(*arguments.PeerCommand, run, link, arguments.Length);
  }
  if (run.Problem.empty()) {
    StartProgress();
    try {
      RunAllChecks(run, arguments.PeerCommand ? &link : nullptr, arguments.Length);
    } catch (const SurroundingsTrouble& trouble) {
      run.Problem = trouble.What + (ServerSilentSince() != 0
                                        ? "; the scratch file goes once the server answers"
                                        : "; scratch file removed");
    }
    EndProgress();
  }
  CloseLink(link);
  CleanUpAndDisarm();
  StopServerWatch();
  return Finish(arguments, junit, run);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::string problem;
  if (!ReadArguments(argc, argv, arguments, problem)) return ReportUsageError(Program, problem);
  if (arguments.Help || arguments.Version) {
    return WriteStandardOutput(Program,
                               arguments.Help ? std::string(Usage) + Help : VersionText(Program))
               ? AllPassed
               : CannotCheck;
  }
  if (arguments.Serve) return ServeFolder(arguments.Folder);
  if (arguments.Judge) return JudgeCommand(*arguments.Judge, {arguments.Json, arguments.Junit, {}});
  if (arguments.Soak) return Soak(arguments);
  return Check(arguments);
}
