/*
 * Carries the command from its outputs to its exit status. Output trouble at the start returns at
 * once; from the first look at the folder on, trouble goes into run.Problem and every path ends in
 * Finish. Before that come the cleanup and then the end of the server watch, so the watch still
 * runs while the cleanup does its work.
 */
#include "check/run/check_command.h"

#include <iostream>

#include "check/link/peer_link.h"
#include "check/peer/server_watch.h"
#include "check/report/json_report.h"
#include "check/report/junit_file.h"
#include "check/report/junit_report.h"
#include "check/report/progress.h"
#include "check/report/text_report.h"
#include "check/run/connect_peer.h"
#include "check/run/first_look.h"
#include "check/run/interrupt_cleanup.h"
#include "check/run/surroundings.h"
#include "platform/command_line/command_line.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::command_line;
using namespace sharelock::safe_text;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

constexpr int AllPassed = 0;
constexpr int CheckFailed = 1;
constexpr int CannotCheck = 2;

// A problem goes to standard error and into the JSON and JUnit reports, while the text report is
// left out. A report that could not be written gives status 2 even if every check passed.
int Finish(const CheckOutputs& outputs, int junit, CheckRun& run) {
  if (!run.Problem.empty()) std::cerr << CheckerName << ": " << TerminalSafe(run.Problem) << "\n";
  bool written = true;
  if (outputs.Json) {
    written = WriteStandardOutput(CheckerName, JsonReport(run));
  } else if (run.Problem.empty()) {
    written = WriteStandardOutput(CheckerName, TextReport(run));
  }
  // A descriptor other than -1 means that outputs.Junit holds a path, so reading it here is valid.
  if (std::string problem;
      junit != -1 && !WriteJunitFile(junit, *outputs.Junit, JunitReport(run), problem)) {
    std::cerr << CheckerName << ": " << problem << "\n";
    written = false;
  }
  if (!run.Problem.empty() || !written) return CannotCheck;
  return PassedCount(run) == CheckCount(run) ? AllPassed : CheckFailed;
}

}  // namespace

int CheckCommand(const CheckPlan& plan, const CheckOutputs& outputs) {
  // Comes before OpenJunitFile, which empties the file, so an unusable standard output leaves an
  // earlier report as it was.
  if (!StandardOutputOpenForWriting(CheckerName)) return CannotCheck;
  std::string problem;
  const int junit = outputs.Junit ? OpenJunitFile(*outputs.Junit, problem) : -1;
  if (outputs.Junit && junit == -1) {
    std::cerr << CheckerName << ": " << problem << "\n";
    return CannotCheck;
  }
  ArmInterruptCleanup();
  CheckRun run = NewRun(plan.Folder);
  // Before anything here touches the folder: a server out of reach from
  // the start is then told, not waited for in the kernel.
  StartServerWatch(plan.Folder, plan.Length.SilentAfterSeconds);
  const FirstLook look = LookAtFolder(plan.Folder, 1, plan.Length.ServerWaitSeconds);
  // No path means the folder cannot be used; no peer has been contacted yet, so there is no link
  // to close.
  if (look.Paths.empty()) {
    run.Problem = look.Problem;
    CleanUpAndDisarm();
    StopServerWatch();
    return Finish(outputs, junit, run);
  }
  run.ScratchFile = look.Paths.front();
  if (!look.Warning.empty()) run.Warnings.push_back(look.Warning);
  run.FolderMount = look.Mount;
  run.WorkingFolderReach = LookAtWorkingFolder();
  run.AnsweredAgain = look.AnsweredAgain;
  if (look.Mount) run.FolderSource = look.Mount->Source;
  PeerLink link;
  if (plan.PeerCommand) run.Problem = ConnectPeer(*plan.PeerCommand, run, link, plan.Length);
  // An empty problem means that no peer was asked for or that it connected.
  if (run.Problem.empty()) {
    StartProgress();
    try {
      RunAllChecks(run, plan.PeerCommand ? &link : nullptr, plan.Length);
    } catch (const SurroundingsTrouble& trouble) {
      // Asks about the server while the watch is still running, since the scratch file cannot be
      // called removed while the server is silent.
      run.Problem = trouble.What + (ServerSilentSince() != 0
                                        ? "; the scratch file goes once the server answers"
                                        : "; scratch file removed");
    }
    // Clears the status line before Finish writes to the terminal.
    EndProgress();
  }
  CloseLink(link);
  CleanUpAndDisarm();
  StopServerWatch();
  return Finish(outputs, junit, run);
}

}  // namespace sharelock::check
