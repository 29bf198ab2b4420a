#pragma once

// The conventions every program of the project keeps on its command line:
// the --version text, usage errors with their own exit status, and output
// that could not be written counting as a failure.

#include <string>
#include <string_view>

// Exit status of a command line the program does not understand (sysexits'
// EX_USAGE), apart from every status that reports on the files.
inline constexpr int UsageErrorStatus = 64;

// "NAME VERSION", the copyright line and the licence line.
std::string VersionText(std::string_view program);

// Writes "PROGRAM: PROBLEM" and the line pointing at --help to standard
// error, and gives the status to exit with.
int ReportUsageError(std::string_view program, std::string_view problem);

// Flushes standard output; false, with a line on standard error, when what
// was written could not all reach it (a full disk, a closed pipe).
bool FlushStandardOutput(std::string_view program);
