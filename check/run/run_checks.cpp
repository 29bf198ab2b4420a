/*
 * Runs the check groups round after round and merges each round into one result for the run.
 * RunAllChecks decides when to stop, RunRoundOverSilences gets one usable round, and RunRound
 * empties the scratch file and runs the groups in order. A round that a file server's silence
 * spoilt is dropped whole and run again, so only complete rounds reach MergeRound. Trouble that is
 * no server's silence goes on to the caller as SurroundingsTrouble. The run's ScratchFile,
 * FolderMount and WorkingFolderReach are read here but filled in beforehand.
 */
#include "check/run/run_checks.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "check/checks/lock_checks.h"
#include "check/checks/lock_order_checks.h"
#include "check/checks/probe_checks.h"
#include "check/checks/sharing_checks.h"
#include "check/checks/visibility_checks.h"
#include "check/link/copy_set.h"
#include "check/peer/peer_process.h"
#include "check/peer/server_watch.h"
#include "check/report/progress.h"
#include "check/run/scratch_file.h"
#include "check/run/server_silence.h"
#include "check/run/surroundings.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Check>
void RunTimed(std::vector<CheckGroup>& groups, Check check) {
  const auto start = Clock::now();
  // When the check throws, nothing is added, so the list holds finished groups only.
  CheckGroup group = check();
  group.Seconds = SecondsSince(start);
  groups.push_back(std::move(group));
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

void StartRound() {
  const AsideAnswer answer = EmptyScratchFile();
  // A silence is raised ahead of the result, with the time it began, so that RunRoundOverSilences
  // can wait it out instead of ending the run.
  if (answer.ServerSilentSince != 0) RaiseServerSilence("here", answer.ServerSilentSince);
  const int error = answer.Result;
  if (error == 0) return;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    RaiseTrouble("the folder's disk filled up during the run");
  }
  if (error == ENOENT) RaiseTrouble("the folder or the scratch file was removed during the run");
  if (error == ScratchNotPlain) RaiseTrouble(ScratchNotPlainLine);
  RaiseTrouble(std::string("cannot write the scratch file: ") + std::strerror(error));
}

std::vector<CheckGroup> RunRound(CheckRun& run, CopySet& copies) {
  StartRound();
  const std::string& file = run.ScratchFile;
  const PeerLink* link = copies.Link;
  std::vector<CheckGroup> groups;
  RunTimed(groups, [&] { return CheckSharingRule(copies, file); });
  if (link != nullptr) RunTimed(groups, [&] { return CheckSharingRuleFromThere(copies, file); });
  RunTimed(groups, [&] { return CheckRecordLocks(copies, file); });
  if (link != nullptr) RunTimed(groups, [&] { return CheckRecordLocksHeldThere(copies, file); });
  RunTimed(groups, [&] { return CheckLockOrders(copies, file); });
  if (link != nullptr) RunTimed(groups, [&] { return CheckLockOrdersHeldThere(copies, file); });
  RunTimed(groups, [&] { return CheckVisibility(copies, file); });
  // This check is handed the groups finished so far, so moving it up would give it fewer results
  // to go by. Its own group is appended only once it has returned.
  RunTimed(groups, [&] {
    return CheckSharingSupport(copies, file, groups, run.FolderMount, run.WorkingFolderReach);
  });
  RunTimed(groups, [&] { return CheckVisibilityAcrossOpens(copies, file); });
  // Reached only when no check threw; for a round cut short, RunRoundOverSilences ends the copies
  // before running it again.
  EndCopies(copies);
  return groups;
}

// A round that a file server's silence spoilt is run again from its start
// this often at most.
constexpr int RoundAttempts = 3;

}  // namespace

ServerNames NamesOf(const CheckRun& run, const PeerLink* link) {
  ServerNames names;
  names.HereHost = run.HostName;
  names.HereFolder = run.Folder;
  names.HereSource = run.FolderSource;
  if (link != nullptr) {
    names.ThereHost = link->Theirs.HostName;
    names.ThereFolder = link->Theirs.Folder;
    names.ThereSource = link->Theirs.Source;
  }
  return names;
}

namespace {

// A copy's answer came too late in a round that began soon after a file
// server answered again: its grace, not the folder. The round runs again
// once the copies killed for it have ended; past the bound, the run ends.
void RunAgainAfterGrace(CheckRun& run, PeerLink* link, const RunLength& length,
                        const ServerNames& names, const SurroundingsTrouble& late,
                        std::time_t began) {
  const std::string to = late.SilentTo == "here" ? "here" : "there";
  const std::time_t now = std::time(nullptr);
  const std::string line = LateInGraceLine(to, run.AnsweredAgain, now, names);
  if (JudgeLateAnswer(run.AnsweredAgain, began, now, length.ServerWaitSeconds) ==
      LateAnswer::GiveUp) {
    RaiseTrouble(GraceGaveUpLine(line, length.ServerWaitSeconds));
  }
  AwaitServers({to, run.AnsweredAgain}, link, names, length.ServerWaitSeconds);
  // Added after the wait, so a run that gives up there does not claim another try. Rounds counts
  // the merged rounds, so after two of them this says round 3.
  run.Warnings.push_back(line + ": round " + std::to_string(run.Rounds + 1) +
                         " was run again from its start");
}

// One round; when a file server stopped answering a copy during it, its
// answers say nothing about the folder: the run waits for the server and
// runs the round again.
std::vector<CheckGroup> RunRoundOverSilences(CheckRun& run, PeerLink* link, const RunLength& length,
                                             const ServerNames& names) {
  for (int attempt = 1;; ++attempt) {
    // Counted before the round, so that SilenceAfter can tell a silence during it from earlier
    // ones.
    const SilenceCount before = CountSilences(link, run.FolderMount);
    const std::time_t began = std::time(nullptr);
    // The start stands for the present moment as well: the question is whether an answer that came
    // late right now would be put down to the grace.
    TakeLateAnswersForGrace(JudgeLateAnswer(run.AnsweredAgain, began, began,
                                            length.ServerWaitSeconds) != LateAnswer::Fails);
    const int startedBefore = PeersStarted();
    CopySet copies;
    copies.Link = link;
    Silence silence;
    try {
      std::vector<CheckGroup> groups = RunRound(run, copies);
      run.ProcessesStarted += PeersStarted() - startedBefore;
      // A round can finish without throwing and still have met a silence, so its groups and
      // timings are kept only when none was seen.
      silence = SilenceAfter(before, link, run.FolderMount);
      if (silence.Since == 0) {
        AddTimings(run.Timings, copies.Timings);
        return groups;
      }
    } catch (const SurroundingsTrouble& trouble) {
      // A spoilt round started processes too, and they count towards the run's total.
      run.ProcessesStarted += PeersStarted() - startedBefore;
      if (trouble.LateInGrace) {
        EndCopies(copies);
        RunAgainAfterGrace(run, link, length, names, trouble, began);
        // Not an attempt of the three: the bound limits these.
        --attempt;
        continue;
      }
      // The silence named by the trouble itself comes first; without one the counts are compared.
      // With neither, the trouble is not a server's silence and is thrown on.
      silence = trouble.SilentSince != 0
                    ? Silence{trouble.SilentTo == "here" ? "here" : "there", trouble.SilentSince}
                    : SilenceAfter(before, link, run.FolderMount);
      if (silence.Since == 0) throw;
      EndCopies(copies);
    }
    // A connection made again needs no wait: the server answers.
    const std::string line =
        silence.Reconnected
            ? ReconnectLine(silence, names)
            : SilenceLine(silence, AwaitServers(silence, link, names, length.ServerWaitSeconds),
                          names);
    run.AnsweredAgain = std::time(nullptr);
    // Checked after the wait, so a third spoilt attempt ends the run even though the server
    // answers again; the first two leave a warning each.
    if (attempt == RoundAttempts) {
      RaiseTrouble(line + "; " + (silence.Reconnected ? "it was lost" : "it stopped answering") +
                   " in all " + std::to_string(attempt) + " attempts at round " +
                   std::to_string(run.Rounds + 1) + ": gave up");
    }
    run.Warnings.push_back(line + ": round " + std::to_string(run.Rounds + 1) +
                           " was run again from its start");
  }
}

// The pointer reaches into the group's vector and holds only until a check is added there.
CheckOutcome* FindCheck(CheckGroup& group, const std::string& id) {
  for (CheckOutcome& check : group.Checks) {
    if (check.Id == id) return &check;
  }
  return nullptr;
}

// Adds a later round's results to the kept ones, matched by Id. A check that passed in round 1 and
// failed in rounds 2 and 3 gains 2 in both Rounds and FailedRounds, shows round 2's Got and Cell,
// and stays failed whatever follows.
void MergeGroup(CheckGroup& kept, CheckGroup&& round) {
  kept.Seconds += round.Seconds;
  for (CheckOutcome& check : round.Checks) {
    CheckOutcome* same = FindCheck(kept, check.Id);
    if (same == nullptr) {
      kept.Checks.push_back(std::move(check));
      continue;
    }
    ++same->Rounds;
    if (check.Passed) continue;
    ++same->FailedRounds;
    // The first failure is the one shown.
    if (same->Passed) {
      same->Got = check.Got;
      same->Cell = check.Cell;
      same->GotError = check.GotError;
      same->Passed = false;
    }
  }
}

}  // namespace

CheckRun NewRun(const std::string& folder) {
  CheckRun run;
  run.Folder = folder;
  run.StartedAt = UtcNow();
  char name[256] = {};
  run.HostName = gethostname(name, sizeof name - 1) == 0 ? name : "(unknown host)";
  return run;
}

void MergeRound(CheckRun& run, std::vector<CheckGroup> round) {
  ++run.Rounds;
  for (CheckGroup& group : round) {
    CheckGroup* same = nullptr;
    for (CheckGroup& kept : run.Groups) {
      if (kept.Id == group.Id) same = &kept;
    }
    if (same == nullptr) {
      run.Groups.push_back(std::move(group));
    } else {
      MergeGroup(*same, std::move(group));
    }
  }
}

void RunAllChecks(CheckRun& run, PeerLink* link, const RunLength& length) {
  const auto start = Clock::now();
  const int rounds = length.Seconds > 0 ? 0 : length.Rounds;
  const ServerNames names = NamesOf(run, link);
  for (int round = 1;; ++round) {
    // With a time set, the first round always runs and no round is cut short: for 10 s and rounds
    // of 4 s, rounds start at 0, 4 and 8 s and the run ends near 12 s. Otherwise the number of
    // rounds decides, and 0 runs none.
    if (length.Seconds > 0 ? round > 1 && SecondsSince(start) >= length.Seconds
                           : round > length.Rounds) {
      break;
    }
    SetProgressRound(round, rounds);
    MergeRound(run, RunRoundOverSilences(run, link, length, names));
    // Set after each round, so that if a later one throws, the time up to the last merged round is
    // still there.
    run.Seconds = SecondsSince(start);
  }
  if (std::string warning = UnseenGraceWarning(run.Groups); !warning.empty()) {
    run.Warnings.push_back(std::move(warning));
  }
}

int PassedCount(const CheckRun& run) {
  int passed = 0;
  for (const CheckGroup& group : run.Groups) passed += PassedCount(group);
  return passed;
}

// A merged check counts once however many rounds it ran in, so this is the total that PassedCount
// is measured against.
int CheckCount(const CheckRun& run) {
  int count = 0;
  for (const CheckGroup& group : run.Groups) count += static_cast<int>(group.Checks.size());
  return count;
}

}  // namespace sharelock::check
