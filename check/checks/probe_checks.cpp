/*
 * Finds out whether record locks reach copies on other workstations and sets this beside what the
 * sharing probe answers. CheckSharingSupport probes copy A before and after it opens the file,
 * tries real locks when a second machine is linked, and passes the answers to JudgeSharingSupport,
 * which asks no copy anything and turns them into outcomes, facts and warnings. The lock groups
 * must have run before, because a failure in one of them overrules a good measurement.
 */
#include "check/checks/probe_checks.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "check/checks/check_steps.h"
#include "check/checks/cross_protocol.h"
#include "check/checks/run_script.h"
#include "check/peer/peer_wire.h"
#include "check/report/answer_text.h"
#include "platform/files/mount_info.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

const OpenMode Shared{FileAccess::ReadWrite, FileDeny::None};

std::string ProbeAnswer(const PeerReply& reply) {
  // A probe that failed is told by its error, and its Installed flag is not looked at.
  if (reply.Error != 0) return DescribeAnswer(reply.Error);
  return reply.Installed ? "installed" : "NOT installed";
}

// Options with a value match by their start, the rest only as a whole: "vers=3.0" counts by its
// prefix, while "local_lock=none" counts by its own prefix and not through "lock".
bool DecidesLocking(std::string_view option) {
  // nolease: whether an SMB client may cache the file, its locks with it.
  // unix: SMB 1 with unix extensions keeps a lock taken alone on the client.
  static constexpr std::array<std::string_view, 6> Exact = {"lock",  "nolock",  "brl",
                                                            "nobrl", "nolease", "unix"};
  static constexpr std::array<std::string_view, 3> Prefixes = {"local_lock=", "vers=", "nfsvers="};
  for (std::string_view exact : Exact) {
    if (option == exact) return true;
  }
  for (std::string_view prefix : Prefixes) {
    if (option.starts_with(prefix)) return true;
  }
  return false;
}

void DescribeMount(const std::optional<MountEntry>& mount, const LockVerdict& verdict,
                   CheckGroup& group) {
  if (!mount) {
    group.Facts.push_back({"mount", "not found in /proc/self/mountinfo"});
  } else {
    group.Facts.push_back({"mount point", mount->MountPoint});
    group.Facts.push_back({"file system type", mount->FsType});
    group.Facts.push_back({"source (server)", mount->Source});
    group.Facts.push_back({"locking options", LockingOptions(*mount)});
  }
  // Added with or without a mount, so the report gives the verdict's reason even when no mount was
  // found.
  group.Facts.push_back(
      {"the mount says", std::string(ReachText(verdict.Reach)) + ": " + verdict.Reason});
}

// What this asks depends on when it is called: the request is the same with and without a file
// open in A.
PeerReply Probe(CopySet& copies) {
  PeerRequest request;
  request.Action = PeerAction::Probe;
  return AskCopy(copies, CopyA, request);
}

PeerRequest RecordRequest(PeerAction action, int record) {
  PeerRequest request;
  request.Action = action;
  request.Record = record;
  return request;
}

// A lock taken by `holder` must refuse `other`'s lock of the same record;
// the answer `other` got.
int LockRefusal(CopySet& copies, int holder, int other, int record) {
  // Without the holder's lock the other copy's answer would prove nothing, so the other copy is
  // not asked.
  if (AskCopy(copies, holder, RecordRequest(PeerAction::Lock, record)).Error != 0)
    return PeerRefused;
  const int answer = AskCopy(copies, other, RecordRequest(PeerAction::Lock, record)).Error;
  // A lock that was granted after all is given back, so that the record is free for later steps.
  if (answer == 0) AskCopy(copies, other, RecordRequest(PeerAction::Unlock, record));
  AskCopy(copies, holder, RecordRequest(PeerAction::Unlock, record));
  return answer;
}

// The lock checks of this round that ran between the two machines.
const CheckOutcome* FirstFailureAcross(const std::vector<CheckGroup>& earlier,
                                       const CheckGroup*& in) {
  // The result and `in` point into `earlier`, which must outlive them unchanged. When no lock
  // check failed, `in` keeps the value it had.
  for (const CheckGroup& group : earlier) {
    if (group.Id != "locks" && group.Id != "locks-there" && group.Id != "orders" &&
        group.Id != "orders-there") {
      continue;
    }
    for (const CheckOutcome& check : group.Checks) {
      if (check.Passed) continue;
      in = &group;
      return &check;
    }
  }
  return nullptr;
}

// Measured with a copy on each machine: a lock here refuses there, and one
// there refuses here, and so did every lock check between them this round.
// `passedEachOther`: neither refused the other's.
CheckOutcome MeasuredAcrossMachines(CopySet& copies, const std::vector<CheckGroup>& earlier,
                                    bool& passedEachOther) {
  constexpr int LockViolation = 70;
  CheckOutcome outcome;
  outcome.Name = "locks reach copies on other workstations";
  outcome.Expected = "yes";
  const std::string there = MachineOf(copies, CopyB);
  // Each direction uses its own record, so a lock left over from the first cannot decide the
  // second.
  const int fromHere = LockRefusal(copies, CopyA, CopyB, 5);
  const int fromThere = LockRefusal(copies, CopyB, CopyA, 6);
  // 0 means the second lock was granted while the first was held. A holder that got no lock gives
  // PeerRefused and does not count as passing each other.
  passedEachOther = fromHere == 0 && fromThere == 0;
  const CheckGroup* failedIn = nullptr;
  const CheckOutcome* failed = FirstFailureAcross(earlier, failedIn);
  // Only a lock violation shows that a lock was met; another error fails the check just as a
  // granted lock does.
  outcome.Passed = fromHere == LockViolation && fromThere == LockViolation && failed == nullptr;
  if (outcome.Passed) {
    outcome.Got = "yes: a lock here refuses B on " + there +
                  ", one there refuses A here, and every lock check between them passed";
  } else if (fromHere != LockViolation) {
    outcome.Got = "no: A here holds record 5, B on " + there + " locks it: " +
                  (fromHere == PeerRefused ? "A's lock failed" : DescribeAnswer(fromHere));
  } else if (fromThere != LockViolation) {
    outcome.Got = "no: B on " + there + " holds record 6, A here locks it: " +
                  (fromThere == PeerRefused ? "B's lock failed" : DescribeAnswer(fromThere));
  } else {
    // Both directions were refused as they should be, so it was an earlier check that failed, and
    // `failed` and `failedIn` are both set.
    outcome.Got = "no: " + failedIn->Title + ", B on " + there + ": " + failed->Name +
                  ": expected " + failed->Expected + ", got " + failed->Got;
  }
  return outcome;
}

// Without --peer, what the mount says; never "yes" where it cannot tell,
// nor where the probe finds that no lock can be taken there at all.
CheckOutcome ByTheMount(const LockVerdict& verdict, const PeerReply& withFile) {
  CheckOutcome outcome;
  outcome.Name = "locks reach copies on other workstations";
  outcome.Expected = "yes";
  outcome.Passed = verdict.Reach == LockReach::EveryMachine;
  switch (verdict.Reach) {
    case LockReach::EveryMachine:
      outcome.Got = "yes, as the mount says";
      // The mount's word is not enough: the probe with the file open must also have answered
      // "installed", or the pass is taken back.
      if (withFile.Error == 0 && withFile.Installed) break;
      outcome.Passed = false;
      outcome.Got = "no: the probe answers " + ProbeAnswer(withFile);
      break;
    case LockReach::ThisMachine:
      outcome.Got = "no, as the mount says";
      break;
    case LockReach::CannotTell:
      // Both wordings start with "cannot tell from", not "cannot tell: ", so JudgeSharingSupport
      // still adds its warning for them.
      outcome.Got =
          verdict.Intermittent
              ? "cannot tell from the mount: a run with --peer can find locks that miss the "
                "other machine, never prove that none do"
              : "cannot tell from the mount: run with --peer from another machine to measure it";
      break;
  }
  return outcome;
}

// A pass between two machines on a mount whose locks reach the other
// machines only some of the time shows that they did this time.
CheckOutcome NotSettledByAPass(CheckOutcome measured) {
  measured.Passed = false;
  // The start "cannot tell: " is a signal as well as text: JudgeSharingSupport looks for it and
  // adds no second warning.
  measured.Got =
      "cannot tell: every lock check between the two workstations passed, but on this mount that "
      "does not show that locks always reach the other machine";
  return measured;
}

// The other machine's mount as its greeting tells it: the options that decide
// locking are all the decision needs.
std::optional<MountEntry> PeerMount(const Greeting& theirs) {
  // A greeting without a file system type counts as no mount found, and is judged as a missing
  // mount on this side would be.
  if (theirs.FileSystemType.empty()) return std::nullopt;
  MountEntry mount;
  mount.MountPoint = theirs.MountPoint;
  mount.FsType = theirs.FileSystemType;
  mount.Source = theirs.Source;
  std::size_t start = 0;
  const std::string& options = theirs.LockingOptions;
  // LockingOptions gives a text in brackets when no option decides locking, and that must not be
  // taken for an option. Otherwise the list is cut at its commas and empty pieces are dropped:
  // "vers=3.0,,nolease" gives two options.
  while (!options.starts_with('(') && start < options.size()) {
    const std::size_t end = std::min(options.find(',', start), options.size());
    if (end > start) mount.Options.push_back(options.substr(start, end - start));
    start = end + 1;
  }
  return mount;
}

void DescribePeerMount(const Greeting& theirs, const LockVerdict& verdict, CheckGroup& group) {
  // The host name in every key keeps these facts apart from those of this machine's mount.
  const std::string on = " on " + theirs.HostName;
  group.Facts.push_back({"peer's folder" + on, theirs.Folder});
  group.Facts.push_back({"mount point" + on, theirs.MountPoint});
  group.Facts.push_back({"file system type" + on, theirs.FileSystemType});
  group.Facts.push_back({"source (server)" + on, theirs.Source});
  group.Facts.push_back({"locking options" + on, theirs.LockingOptions});
  group.Facts.push_back(
      {"the mount says" + on, std::string(ReachText(verdict.Reach)) + ": " + verdict.Reason});
}

CheckOutcome ProbeOutcome(std::string name, const PeerReply& reply, bool installed) {
  CheckOutcome outcome;
  outcome.Name = std::move(name);
  // "NOT installed" can be the right answer: where the mount's locks do not reach every machine,
  // the probe passes by saying so.
  outcome.Expected = installed ? "installed" : "NOT installed";
  outcome.Got = ProbeAnswer(reply);
  outcome.Passed = outcome.Got == outcome.Expected;
  return outcome;
}

}  // namespace

// Keeps the mount's order: "rw,vers=4.2,hard,local_lock=none" gives "vers=4.2,local_lock=none".
// PeerMount reads this form back, and knows the text for an empty list by its opening bracket.
std::string LockingOptions(const MountEntry& mount) {
  std::string options;
  for (const std::string& option : mount.Options) {
    if (!DecidesLocking(option)) continue;
    options += (options.empty() ? "" : ",") + option;
  }
  return options.empty() ? "(none of those that decide locking)" : options;
}

void JudgeSharingSupport(const std::optional<MountEntry>& mount, const LockVerdict& workingFolder,
                         const PeerReply& withoutFile, const PeerReply& withFile, CheckGroup& group,
                         std::optional<CheckOutcome> measured,
                         const std::optional<LockVerdict>& there) {
  const LockVerdict verdict = JudgeLockReach(mount);
  const bool everyMachine = verdict.Reach == LockReach::EveryMachine;
  // Points at the verdict that makes a pass doubtful, this folder's before the peer's, or at
  // nothing when neither mount is intermittent.
  const LockVerdict* sometimes =
      verdict.Intermittent ? &verdict : (there && there->Intermittent ? &*there : nullptr);
  // Only a pass is put in doubt. A failed measurement stands, since one lock that missed the other
  // machine is proof enough.
  if (measured && measured->Passed && sometimes != nullptr) {
    measured = NotSettledByAPass(std::move(*measured));
    group.Warnings.push_back(
        "every lock check between the two workstations passed, but that does not show that "
        "record locks always keep copies apart on " +
        std::string(sometimes == &verdict ? "the mount of this folder" : "the peer's mount") +
        " (" + sometimes->Reason + ")");
  }
  DescribeMount(mount, verdict, group);
  group.Facts.push_back({"row 2 with no file open (the working folder's mount)",
                         std::string(ReachText(workingFolder.Reach))});
  // With no file open the working folder's mount decides what to expect; with the scratch file
  // open, that file's own mount does. The two can differ, so one probe may rightly say "installed"
  // and the other not.
  AddOutcome(group, ProbeOutcome("A asks with no file open", withoutFile,
                                 workingFolder.Reach == LockReach::EveryMachine));
  AddOutcome(group, ProbeOutcome("A asks with the scratch file open", withFile, everyMachine));

  const bool wasMeasured = measured.has_value();
  // A measurement, where there is one, takes the place of the mount's word, so the group gets one
  // outcome on this question either way.
  CheckOutcome apart = wasMeasured ? std::move(*measured) : ByTheMount(verdict, withFile);
  // This and the text are taken out now, because the outcome is moved into the group before the
  // warnings need them.
  const bool keptApart = apart.Passed;
  const std::string got = apart.Got;
  AddOutcome(group, std::move(apart));
  if (keptApart || got.starts_with("cannot tell: ")) return;
  // Comes before the measured case, so that a failure on a mount that keeps its locks local is put
  // down to the mount.
  if (verdict.Reach == LockReach::ThisMachine) {
    group.Warnings.push_back(
        "the mount of this folder keeps record locks on this machine (" + verdict.Reason +
        "): copies on other workstations are not kept apart, even where every check between "
        "processes on this machine passes");
  } else if (wasMeasured) {
    // When the mount promised every machine, the warning says so, as the measurement then
    // contradicts it.
    group.Warnings.push_back(
        "measured between the two workstations, record locks do not keep "
        "copies apart (" +
        got + ")" + (everyMachine ? ", though the mount says they reach every machine" : ""));
  } else if (verdict.Reach == LockReach::CannotTell) {
    // The advice to measure is left out for an intermittent mount, where a pass with --peer would
    // settle nothing.
    group.Warnings.push_back(
        "cannot tell from the mount of this folder whether record locks reach copies on other "
        "workstations (" +
        verdict.Reason + ")" +
        (verdict.Intermittent
             ? ""
             : ": run sharelock-check with --peer from another machine to measure it"));
  }
}

CheckGroup CheckSharingSupport(CopySet& copies, const std::string& file,
                               const std::vector<CheckGroup>& earlier,
                               const std::optional<MountEntry>& mount,
                               const LockVerdict& workingFolder) {
  // The three planned checks are the two probes and the question of other workstations. The opens
  // below have no name and are not counted.
  CheckGroup group = NewGroup("support", "Sharing support", 3);
  // Must come before the open below, or both probes would ask with the file open.
  const PeerReply withoutFile = Probe(copies);
  RunScript(copies, {OpenStep(CopyA, file, Shared, 0, {})}, group);
  const PeerReply withFile = Probe(copies);
  std::optional<CheckOutcome> measured;
  bool passedEachOther = false;
  // On one machine `measured` stays empty, and the judgement falls back on the mount.
  if (copies.Link != nullptr) {
    RunScript(copies, {OpenStep(CopyB, file, Shared, 0, {})}, group);
    // A and B both have the file open by now, which their locks on its records need.
    measured = MeasuredAcrossMachines(copies, earlier, passedEachOther);
  }
  std::optional<LockVerdict> there;
  // The peer's mount goes through the same judgement as this one, rebuilt from what its greeting
  // told.
  if (copies.Link != nullptr) there = JudgeLockReach(PeerMount(copies.Link->Theirs));
  JudgeSharingSupport(mount, workingFolder, withoutFile, withFile, group, measured, there);
  if (copies.Link != nullptr) {
    const Greeting& theirs = copies.Link->Theirs;
    // `there` holds a value here, since it is set under the same condition.
    DescribePeerMount(theirs, *there, group);
    // An unknown mount is passed on as empty strings, which count as a file system of another kind
    // without nolease.
    DescribeProtocols({"here", mount ? mount->FsType : "", mount ? LockingOptions(*mount) : ""},
                      {theirs.HostName, theirs.FileSystemType, theirs.LockingOptions},
                      passedEachOther, group);
  }
  // Closing waits until here because the second probe and the measured locks need the opens.
  CloseEverything(copies);
  return group;
}

}  // namespace sharelock::check
