/*
 * Turns argv into an Arguments record, then turns that record into the plan for a check or a soak.
 * ReadArguments takes the options one at a time through ReadOption, which judges each value alone.
 * Once they are all read, CombinationProblem judges them together and ReadFolder takes the
 * remaining word. The first problem met ends the reading and leaves the record partly filled.
 * CheckPlanOf and SoakPlanOf judge nothing again, so they rely on a record that ReadArguments
 * accepted with Run.
 */
#include "check/arguments.h"

#include <limits>
#include <random>

#include "platform/safe_text/safe_text.h"

using namespace sharelock::command_line;
using namespace sharelock::safe_text;

namespace sharelock::check {

namespace {

// Numbered from 256, above every character code, so that no long option is mistaken for 'h', 'V'
// or another single-character result.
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

// A threshold below this would take a loaded server's ordinary pause for
// silence; one above it leaves copies waiting for longer than any answer.
constexpr double MinSilentAfterSeconds = 0.5;
constexpr double MaxSilentAfterSeconds = 600;

// With a null flag pointer, getopt_long returns the last number of a row, which ReadOption
// switches on; help and version share the letters of their short forms. The row of zeros ends the
// table and must stay last.
const option Options[] = {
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

// "90", "90s", "10m", "1h": seconds; 0 when it is none of those.
double DurationSeconds(const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return 0;
  }
  // What stod left unread is the unit: "10m" uses two characters, leaves "m" and gives 10 * 60 =
  // 600. An unknown unit such as "ms" scales by 0 and so counts as unreadable.
  const std::string unit = text.substr(used);
  const double scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : 0;
  // The character test refuses what stod accepts but a duration may not be: "1e3", "inf", or a
  // number after a space.
  return value > 0 && text.find_first_not_of("0123456789.smh") == std::string::npos ? value * scale
                                                                                    : 0;
}

// A whole number from `low` to `high`, or `low - 1`.
long long Bounded(const std::string& text, long long low, long long high) {
  // Nineteen digits are at most 9999999999999999999, which fits 64 unsigned bits, so stoull cannot
  // throw. Leading zeros count towards the length.
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return low - 1;
  }
  const unsigned long long value = std::stoull(text);
  // Compared unsigned, since nineteen digits can exceed the signed range; `low` must therefore not
  // be negative. With limits 1 and 16, "16" gives 16 and "17" gives 0.
  return value >= static_cast<unsigned long long>(low) &&
                 value <= static_cast<unsigned long long>(high)
             ? static_cast<long long>(value)
             : low - 1;
}

// Seven digits at most, so that stoi cannot overflow an int. Unreadable text gives 0, as "0"
// itself does, and the caller refuses both by asking for at least 1.
int Rounds(const std::string& text) {
  if (text.empty() || text.size() > 7 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(text);
}

// Takes the four options that need --soak. It only notes that one was given, because --soak may
// still follow; CombinationProblem settles that after the last option.
bool ReadSoakOption(int option, const std::string& value, Arguments& arguments,
                    std::string& problem) {
  arguments.SoakOptions = true;
  switch (option) {
    case CopiesOption:
      arguments.Plan.Copies = static_cast<int>(Bounded(value, 1, 16));
      if (arguments.Plan.Copies >= 1) return true;
      problem = "--copies wants a number from 1 to 16, not '" + TerminalSafe(value) + "'";
      return false;
    case FilesOption:
      arguments.Plan.Files = static_cast<int>(Bounded(value, 1, MaxSoakFiles));
      if (arguments.Plan.Files >= 1) return true;
      problem = "--files wants a number from 1 to " + std::to_string(MaxSoakFiles) + ", not '" +
                TerminalSafe(value) + "'";
      return false;
    case SeedOption: {
      const long long seed = Bounded(value, 0, std::numeric_limits<long long>::max());
      arguments.Plan.Seed = static_cast<std::uint64_t>(seed);
      // Zero is a valid seed, so a flag of its own, not the value, tells SoakPlanOf whether to
      // draw one.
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

// A duration option's value, or false with the problem.
bool ReadDuration(const char* name, const char* example, const std::string& value, double& seconds,
                  std::string& problem) {
  // Zero stands for unreadable text and for a zero length alike, so "0s" is refused too. Later
  // code can thus take a value above 0 as proof that the option was given.
  seconds = DurationSeconds(value);
  if (seconds > 0) return true;
  problem = std::string(name) + " wants a duration such as " + example + ", not '" +
            TerminalSafe(value) + "'";
  return false;
}

// One option and its value; false, with the problem, for a value it does
// not take.
bool ReadOption(int option, const std::string& value, Arguments& arguments, std::string& problem) {
  switch (option) {
    case JsonOption:
      arguments.Json = true;
      return true;
    case JunitOption:
      arguments.Junit = value;
      return true;
    case PeerOption:
      arguments.Peers.push_back(value);
      return true;
    case SoakOption:
      arguments.Soak = true;
      return true;
    case CopiesOption:
    case FilesOption:
    case SeedOption:
    case HistoryOption:
      return ReadSoakOption(option, value, arguments, problem);
    case JudgeOption:
      arguments.Judge = value;
      return true;
    case ServeOption:
      arguments.Serve = true;
      return true;
    case RepeatOption:
      arguments.Length.Rounds = Rounds(value);
      arguments.Repeat = true;
      if (arguments.Length.Rounds >= 1) return true;
      problem = "--repeat wants a number of rounds, not '" + TerminalSafe(value) + "'";
      return false;
    case ForOption:
      return ReadDuration("--for", "90s, 10m or 1h", value, arguments.Length.Seconds, problem);
    case ServerWaitOption:
      arguments.ServerWait = true;
      return ReadDuration("--server-wait", "60s, 5m or 1h", value,
                          arguments.Length.ServerWaitSeconds, problem);
    case SilentAfterOption:
      arguments.Length.SilentAfterSeconds = DurationSeconds(value);
      // Marks the option as given, so that --judge and --serve refuse it just as they refuse
      // --server-wait.
      arguments.ServerWait = true;
      if (arguments.Length.SilentAfterSeconds >= MinSilentAfterSeconds &&
          arguments.Length.SilentAfterSeconds <= MaxSilentAfterSeconds) {
        return true;
      }
      problem =
          "--silent-after wants a duration from 0.5s to 10m, not '" + TerminalSafe(value) + "'";
      return false;
    // Leaves the problem as it stands: NextOption was handed the same string before this call.
    default:
      return false;
  }
}

// What is wrong with the options taken together, or nothing.
std::string CombinationProblem(const Arguments& arguments) {
  const bool length = arguments.Repeat || arguments.ServerWait || arguments.Length.Seconds > 0;
  // Judged first and returned from at once, so the rules below concern only runs without --judge.
  if (arguments.Judge) {
    if (arguments.Soak || arguments.SoakOptions || arguments.Serve || !arguments.Peers.empty() ||
        length) {
      return "--judge takes only --json and --junit";
    }
    return {};
  }
  if (arguments.SoakOptions && !arguments.Soak) {
    return "--copies, --files, --seed and --history go with --soak";
  }
  if (arguments.Soak && (arguments.Repeat || arguments.Serve)) {
    return "--soak does not go with --repeat or --serve";
  }
  if (!arguments.Soak && arguments.Peers.size() > 1) return "one --peer only, except with --soak";
  // Each peer runs as many copies as this machine: 4 copies with 2 peers count as 4 * (1 + 2) =
  // 12.
  if (arguments.Soak &&
      arguments.Plan.Copies * (1 + static_cast<int>(arguments.Peers.size())) > MaxSoakCopies) {
    return "at most " + std::to_string(MaxSoakCopies) + " copies on all machines together";
  }
  if (arguments.Repeat && arguments.Length.Seconds > 0) {
    return "--repeat and --for do not go together";
  }
  // --soak and its own options need no test here, as the rules above have already refused them
  // beside --serve.
  if (arguments.Serve &&
      (arguments.Json || arguments.Junit || !arguments.Peers.empty() || length)) {
    return "--serve takes no other option";
  }
  return {};
}

// FOLDER, the one word after the options; --judge takes none.
std::string ReadFolder(int argc, char** argv, Arguments& arguments) {
  // optind points at the first word that is no option only after the option loop has ended, so
  // this must run after it.
  if (arguments.Judge) {
    return optind < argc ? "--judge takes no folder, not '" + TerminalSafe(argv[optind]) + "'"
                         : std::string();
  }
  if (optind == argc) return "no folder given";
  if (argc - optind > 1) {
    return "one folder only, not also '" + TerminalSafe(argv[optind + 1]) + "'";
  }
  arguments.Folder = argv[optind];
  return {};
}

}  // namespace

CommandLineAsks ReadArguments(int argc, char** argv, Arguments& arguments, std::string& problem) {
  for (int option; (option = NextOption(argc, argv, ":hV", Options, problem)) != -1;) {
    // Answers at once, before the combination and folder are judged, so --help works without a
    // folder. A wrong option before it still wins.
    if (option == 'h') return CommandLineAsks::Help;
    if (option == 'V') return CommandLineAsks::Version;
    // optarg is null for options without a value, and a std::string must not be built from null.
    if (!ReadOption(option, optarg != nullptr ? optarg : "", arguments, problem)) {
      return CommandLineAsks::Wrong;
    }
  }
  problem = CombinationProblem(arguments);
  if (problem.empty()) problem = ReadFolder(argc, argv, arguments);
  return problem.empty() ? CommandLineAsks::Run : CommandLineAsks::Wrong;
}

CheckPlan CheckPlanOf(const Arguments& arguments) {
  CheckPlan plan;
  plan.Folder = arguments.Folder;
  // The first peer is the only one here, since more than one is refused without --soak.
  if (!arguments.Peers.empty()) plan.PeerCommand = arguments.Peers.front();
  plan.Length = arguments.Length;
  return plan;
}

SoakPlan SoakPlanOf(const Arguments& arguments) {
  SoakPlan plan = arguments.Plan;
  plan.Folder = arguments.Folder;
  plan.PeerCommands = arguments.Peers;
  // Without --for, the length already in the plan stays.
  if (arguments.Length.Seconds > 0) plan.Seconds = arguments.Length.Seconds;
  plan.ServerWaitSeconds = arguments.Length.ServerWaitSeconds;
  plan.SilentAfterSeconds = arguments.Length.SilentAfterSeconds;
  if (!arguments.SeedGiven) {
    std::random_device device;
    // Widened before the shift, or the first draw's upper bits would be lost. Two 32-bit draws,
    // one moved up by 20, overlap in 12 bits and give a seed of up to 52 bits.
    plan.Seed = (static_cast<std::uint64_t>(device()) << 20) ^ device();
  }
  return plan;
}

}  // namespace sharelock::check
