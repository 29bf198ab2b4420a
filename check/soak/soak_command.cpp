/*
 * Runs a soak or reads a saved one, then turns its history into reports and an exit status.
 * SoakCommand and JudgeCommand differ in where the history comes from; both fill SoakReportFacts
 * and end in Finish, which judges, prints, writes the JUnit file and picks the status. A non-empty
 * Problem in the facts marks a failed run: its history is not judged and the status is 2.
 */
#include "check/soak/soak_command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "check/peer/server_watch.h"
#include "check/run/interrupt_cleanup.h"
#include "check/run/run_checks.h"
#include "check/soak/soak_judge.h"
#include "check/soak/soak_report.h"
#include "platform/command_line/command_line.h"
#include "platform/files/lock_reach.h"
#include "platform/files/mount_info.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;
using namespace sharelock::command_line;
using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

constexpr char Program[] = "sharelock-check";
constexpr int NoViolation = 0;
constexpr int ViolationFound = 1;
constexpr int CannotSoak = 2;

bool WriteFile(const std::string& path, const std::string& what, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closed before the test because buffered bytes may fail only when flushed. A failed open also
  // leaves the stream failed, so one test covers every step.
  file.close();
  if (file) return true;
  std::cerr << Program << ": cannot write the " << what << " " << TerminalSafe(path) << ": "
            << std::strerror(errno) << "\n";
  return false;
}

SoakReportFacts FactsOf(const std::string& folder) {
  const CheckRun run = NewRun(folder);
  SoakReportFacts facts;
  facts.Folder = folder;
  facts.StartedAt = run.StartedAt;
  facts.HostName = run.HostName;
  return facts;
}

// Between workstations, a mount that keeps locks here is why the soak
// finds what it finds.
void AddMountWarning(const std::optional<MountEntry>& mount, SoakReportFacts& facts) {
  const LockVerdict verdict = JudgeLockReach(mount);
  if (verdict.Reach != LockReach::ThisMachine) return;
  facts.Warnings.push_back("the mount of this folder keeps record locks on this machine (" +
                           verdict.Reason + "): copies on other workstations are not kept apart");
}

int Finish(const SoakReportFacts& facts, const SoakHistory& history, const SoakOutputs& outputs,
           bool written = true) {
  if (!facts.Problem.empty()) std::cerr << Program << ": " << TerminalSafe(facts.Problem) << "\n";
  const SoakSummary summary =
      facts.Problem.empty() ? SummariseSoak(history, JudgeHistory(history)) : SoakSummary{};
  if (outputs.Json) {
    std::cout << SoakJsonReport(facts, history, summary);
  } else if (facts.Problem.empty()) {
    std::cout << SoakTextReport(facts, history, summary);
  }
  // The call stands before the && so that it runs even after an earlier write failed; the JUnit
  // write below does the same.
  written = FlushStandardOutput(Program) && written;
  if (outputs.Junit) {
    written = WriteFile(*outputs.Junit, "JUnit report", SoakJunitReport(facts, history, summary)) &&
              written;
  }
  // Comes before the violations: a soak that found some but could not write a report still ends
  // with 2.
  if (!facts.Problem.empty() || !written) return CannotSoak;
  return summary.Violations.empty() ? NoViolation : ViolationFound;
}

}  // namespace

int SoakCommand(const SoakPlan& plan, const SoakOutputs& outputs) {
  // Opened first: a soak's history is not to be lost to a mistyped name.
  std::ofstream history;
  if (outputs.History) {
    history.open(*outputs.History, std::ios::binary | std::ios::trunc);
    if (!history) {
      std::cerr << Program << ": cannot write the history " << TerminalSafe(*outputs.History)
                << ": " << std::strerror(errno) << "\n";
      return CannotSoak;
    }
  }
  // Armed before RunSoak makes the scratch file, so that an interrupt during the soak can still
  // remove it.
  ArmInterruptCleanup();
  SoakRun run = RunSoak(plan);
  CleanUpAndDisarm();
  // RunSoak starts the server watch and returns with it running.
  StopServerWatch();
  SoakReportFacts facts = FactsOf(plan.Folder);
  // This assignment replaces the list, so it must come before AddMountWarning appends to it.
  facts.Warnings = run.Warnings;
  if (!plan.PeerCommands.empty()) AddMountWarning(run.Mount, facts);
  facts.Problem = run.Problem;
  bool written = true;
  if (outputs.History && run.Problem.empty()) {
    facts.HistoryFile = *outputs.History;
    history << HistoryLines(run.History);
    history.close();
    if (!history) {
      std::cerr << Program << ": cannot write the history " << TerminalSafe(*outputs.History)
                << ": " << std::strerror(errno) << "\n";
      // No return here: the soak is still judged and reported, and Finish turns the failed write
      // into status 2.
      written = false;
    }
  }
  return Finish(facts, run.History, outputs, written);
}

int JudgeCommand(const std::string& historyFile, const SoakOutputs& outputs) {
  SoakReportFacts facts = FactsOf("");
  facts.HistoryFile = historyFile;
  SoakHistory history;
  std::ifstream file(historyFile, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string problem;
  // Catches a file that could not be opened. An empty one passes, since inserting its rdbuf marks
  // text as failed and not file, and goes on to ReadHistoryLines.
  if (!file) {
    facts.Problem = "cannot read the history " + historyFile + ": " + std::strerror(errno);
  } else if (!ReadHistoryLines(text.str(), history, problem)) {
    facts.Problem = historyFile + ": " + problem;
  }
  return Finish(facts, history, outputs);
}

}  // namespace sharelock::check
