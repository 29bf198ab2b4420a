/*
 * Wraps getopt_long and standard output so that programs word their errors alike. NextOption turns
 * a refused option into a problem text, which AnswerCommandLine can pass on to ReportUsageError;
 * help and version texts go out through WriteStandardOutput. The output functions return false
 * only after OutputFailed has written the reason to standard error.
 */
#include "platform/command_line/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;

namespace sharelock::command_line {

std::string VersionText(std::string_view program) {
  std::string text(program);
  text += " " SHARELOCK_VERSION
          "\n"
          "Copyright (c) 2026 the sharelock developers.\n"
          "License MIT: <https://opensource.org/license/mit>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n";
  return text;
}

int ReportUsageError(std::string_view program, std::string_view problem) {
  std::cerr << program << ": " << problem << "\n"
            << "Try '" << program << " --help' for more information.\n";
  return UsageErrorStatus;
}

namespace {

// The table must end with an entry whose name is null, as getopt_long itself requires.
int LongOptionsStartingWith(const option* longOptions, const std::string& start) {
  int count = 0;
  for (const option* each = longOptions; each->name != nullptr; ++each) {
    if (std::string_view(each->name).starts_with(start)) ++count;
  }
  return count;
}

}  // namespace

int NextOption(int argc, char* argv[], const char* shortOptions, const option* longOptions,
               std::string& problem) {
  // Keeps getopt_long from printing its own message beside the one built here.
  opterr = 0;
  // optind may be 0 before a scan starts, while the first word to read is argv[1].
  const int before = std::max(optind, 1);
  const int answer = getopt_long(argc, argv, shortOptions, longOptions, nullptr);
  // getopt_long answers ':' for a missing value only when shortOptions has a leading colon;
  // otherwise that case comes as '?' too.
  if (answer != '?' && answer != ':') return answer;
  // getopt_long stays on a word when it stops inside a group ("-xh").
  const std::string word = optind > before ? argv[optind - 1] : argv[optind];
  const bool longOption = word.starts_with("--");
  const std::string named =
      longOption ? word.substr(0, word.find('=')) : std::string("-") + static_cast<char>(optopt);
  // The word goes to standard error, often a terminal: no control codes.
  const std::string shown = TerminalSafe(named);
  if (answer == ':') {
    problem = "option '" + shown + "' needs a value";
  } else if (longOption && optopt != 0) {
    // For a value that was not wanted, getopt_long sets optopt to the option's val, so this case
    // is recognised only for options whose val is not 0.
    problem = "option '" + shown + "' takes no value";
  } else if (longOption && LongOptionsStartingWith(longOptions, named.substr(2)) > 1) {
    // With --help and --headings in the table, "--he" counts 2 and is ambiguous; a count of 0
    // falls through to unknown.
    problem = "option '" + shown + "' is ambiguous";
  } else {
    problem = "unknown option '" + shown + "'";
  }
  return '?';
}

namespace {

bool OutputFailed(std::string_view program, int cause) {
  std::cerr << program << ": cannot write to standard output"
            << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()) << "\n";
  return false;
}

}  // namespace

bool FlushStandardOutput(std::string_view program) {
  // Cleared so that an error left by an earlier call is not given as the cause; if it stays 0, the
  // message names none.
  errno = 0;
  std::cout.flush();
  const bool written = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  return written || OutputFailed(program, errno);
}

bool WriteStandardOutput(std::string_view program, std::string_view text) {
  // Text already sent through std::cout must leave first, or it could appear after this one.
  std::cout.flush();
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    return OutputFailed(program, errno);
  }
  return FlushStandardOutput(program);
}

bool StandardOutputOpenForWriting(std::string_view program) {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags == -1) return OutputFailed(program, errno);
  // O_RDONLY is 0 on Linux and cannot be tested as a bit, hence the mask. fcntl succeeded here, so
  // EBADF is supplied by hand.
  if ((flags & O_ACCMODE) == O_RDONLY) return OutputFailed(program, EBADF);
  return true;
}

// Returns the exit status. `problem` is used only for Wrong; whatever is neither Wrong nor Help
// gets the version text.
int AnswerCommandLine(const ProgramTexts& program, CommandLineAsks asks, std::string_view problem) {
  if (asks == CommandLineAsks::Wrong) return ReportUsageError(program.Name, problem);
  const std::string text =
      asks == CommandLineAsks::Help ? std::string(program.Help) : VersionText(program.Name);
  return WriteStandardOutput(program.Name, text) ? 0 : program.OutputUnwritable;
}

}  // namespace sharelock::command_line
