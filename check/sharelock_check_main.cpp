// sharelock-check FOLDER [--json]: proves, in one command, whether a folder
// keeps copies of the program apart. Exit 0 when every check passed, 1 when
// one failed, 2 when the folder could not be used.

#include <cstdio>
#include <iostream>
#include <string>

#include "check/interrupt_cleanup.h"
#include "check/json_report.h"
#include "check/progress.h"
#include "check/run_checks.h"
#include "check/safe_text.h"
#include "check/scratch_file.h"
#include "check/text_report.h"

namespace {

constexpr int AllPassed = 0;
constexpr int CheckFailed = 1;
constexpr int FolderUnusable = 2;

constexpr char Usage[] = "usage: sharelock-check FOLDER [--json]\n";
constexpr char Help[] =
    "\nChecks that FOLDER keeps copies of sharelock apart: every pair of sharing\n"
    "modes, record locks between processes, that each sees the other's writes,\n"
    "and the mount's locking options. --json prints the results as one JSON\n"
    "object. Exit status 0: every check passed; 1: a check failed; 2: the\n"
    "folder could not be used.\n";

struct Arguments {
  std::string Folder;
  bool Json = false;
  bool Help = false;
  bool Valid = false;
};

Arguments ReadArguments(int argc, char** argv) {
  Arguments arguments;
  int folders = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--json") {
      arguments.Json = true;
    } else if (argument == "--help") {
      arguments.Help = true;
    } else {
      arguments.Folder = argument;
      ++folders;
    }
  }
  arguments.Valid = folders == 1;
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = ReadArguments(argc, argv);
  if (arguments.Help) {
    std::cout << Usage << Help;
    return AllPassed;
  }
  if (!arguments.Valid) {
    std::fputs(Usage, stderr);
    return FolderUnusable;
  }
  ArmInterruptCleanup();
  std::string scratchFile;
  std::string problem;
  if (!CreateScratchFile(arguments.Folder, scratchFile, problem)) {
    std::cerr << "sharelock-check: " << TerminalSafe(arguments.Folder) << ": " << problem << "\n";
    if (arguments.Json) std::cout << JsonFolderProblem(arguments.Folder, problem);
    return FolderUnusable;
  }
  StartProgress();
  const CheckRun run = RunAllChecks(arguments.Folder, scratchFile);
  EndProgress();
  CleanUpAndDisarm();
  std::cout << (arguments.Json ? JsonReport(run) : TextReport(run)) << std::flush;
  return PassedCount(run) == CheckCount(run) ? AllPassed : CheckFailed;
}
