#pragma once

// The conventions every program of the project keeps on its command line:
// the --version text, usage errors with their own exit status, and output
// that could not be written counting as a failure.

#include <getopt.h>

#include <string>
#include <string_view>

namespace sharelock::command_line {

// Exit status of a command line the program does not understand (sysexits'
// EX_USAGE), apart from every status that reports on the files.
inline constexpr int UsageErrorStatus = 64;

// "NAME VERSION", the copyright line and the licence line.
std::string VersionText(std::string_view program);

// What a command line asks of a program once it is read: to run, to show
// the help or the version, or nothing, being wrong (with the problem).
enum class CommandLineAsks { Run, Help, Version, Wrong };

// What a program says of itself on its command line.
struct ProgramTexts {
  std::string_view Name;  // as it starts every line on standard error
  std::string_view Help;  // the usage lines first
  int OutputUnwritable;   // the exit status when the help or the version cannot be written
};

// For a command line that asks for anything but Run: the help or the
// version written to standard output, or the usage error with `problem`;
// the status for main() to return.
int AnswerCommandLine(const ProgramTexts& program, CommandLineAsks asks, std::string_view problem);

// Writes "PROGRAM: PROBLEM" and the line pointing at --help to standard
// error, and gives the status to exit with.
int ReportUsageError(std::string_view program, std::string_view problem);

// The next option, read by getopt_long with `shortOptions` (start them with
// ":", so that a missing value is told apart, and with "+:" where the words
// after the options are data: options then end at the first word that is
// not one; without "+" options may also follow the other words), or -1
// after the last; optind is then the first word that is not an option. A
// word that is wrong gives '?', with `problem` saying what is wrong with it
// (getopt_long itself prints nothing).
int NextOption(int argc, char* argv[], const char* shortOptions, const option* longOptions,
               std::string& problem);

// Flushes standard output; false, with a line on standard error, when what
// was written could not all reach it (a full disk, a closed pipe).
bool FlushStandardOutput(std::string_view program);

// Writes `text` to standard output and flushes it, as FlushStandardOutput
// does; the line on standard error gives the reason even when the text was
// too long to wait for the flush.
bool WriteStandardOutput(std::string_view program, std::string_view text);

// False, with a line on standard error, when standard output is closed or
// open for reading only: output that could never be written, found before
// any work is done.
bool StandardOutputOpenForWriting(std::string_view program);

}  // namespace sharelock::command_line
