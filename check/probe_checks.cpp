/*
 * Finds out whether record locks on the folder's mount reach other machines, and records the
 * evidence in one check group. The probe is asked before and after A opens the scratch file, and
 * the mount's options are read. With a link to a second machine, A and B also lock against each
 * other, and that measurement replaces the conclusion drawn from the options. The judging is
 * separate from the asking: JudgeSharingSupport works only from the answers and mount it is given.
 */
#include "check/probe_checks.h"

#include <array>
#include <string_view>

#include "check/check_steps.h"
#include "check/cross_protocol.h"
#include "check/peer_wire.h"
#include "platform/files/mount_info.h"

namespace {

const OpenMode Shared{FileAccess::ReadWrite, FileDeny::None};

// An error takes precedence, since Installed means nothing when the probe itself failed.
std::string ProbeAnswer(const PeerReply& reply) {
  if (reply.Error != 0) return DescribeAnswer(reply.Error);
  return reply.Installed ? "installed" : "NOT installed";
}

// Flags must match whole, while options with a value match by their start: "vers=4.2" counts,
// "hard" does not. "nfsvers=" needs its own entry because "vers=" does not start it.
bool DecidesLocking(std::string_view option) {
  // nolease: whether an SMB client may cache the file, its locks with it.
  static constexpr std::array<std::string_view, 5> Exact = {"lock", "nolock", "brl", "nobrl",
                                                            "nolease"};
  static constexpr std::array<std::string_view, 3> Prefixes = {"local_lock=", "vers=", "nfsvers="};
  for (std::string_view exact : Exact) {
    if (option == exact) return true;
  }
  for (std::string_view prefix : Prefixes) {
    if (option.starts_with(prefix)) return true;
  }
  return false;
}

void DescribeMount(const std::optional<MountEntry>& mount, CheckGroup& group) {
  if (!mount) {
    // Without a mount entry this is the only mount fact recorded; the probe's checks are still
    // judged.
    group.Facts.push_back({"mount", "not found in /proc/self/mountinfo"});
    return;
  }
  group.Facts.push_back({"mount point", mount->MountPoint});
  group.Facts.push_back({"file system type", mount->FsType});
  group.Facts.push_back({"source (server)", mount->Source});
  group.Facts.push_back({"locking options", LockingOptions(*mount)});
  group.Facts.push_back({"locks kept on this machine", KeepsLocksOnClient(*mount) ? "yes" : "no"});
}

PeerReply Probe(PeerSet& peers) {
  PeerRequest request;
  request.Action = PeerAction::Probe;
  return AskCopy(peers, PeerA, request);
}

PeerRequest RecordRequest(PeerAction action, int record) {
  PeerRequest request;
  request.Action = action;
  request.Record = record;
  return request;
}

// A lock taken by `holder` must refuse `other`'s lock of the same record;
// the answer `other` got.
int LockRefusal(PeerSet& peers, int holder, int other, int record) {
  // Without the holder's lock the test shows nothing, so it stops before asking `other`.
  if (AskCopy(peers, holder, RecordRequest(PeerAction::Lock, record)).Error != 0)
    return PeerRefused;
  const int answer = AskCopy(peers, other, RecordRequest(PeerAction::Lock, record)).Error;
  // A lock that was wrongly granted is given back, as is the holder's, so neither record stays
  // locked for later steps. With working locks `other` gets 70 here and has nothing to release.
  if (answer == 0) AskCopy(peers, other, RecordRequest(PeerAction::Unlock, record));
  AskCopy(peers, holder, RecordRequest(PeerAction::Unlock, record));
  return answer;
}

// Measured with a copy on each machine: a lock here refuses there, and one
// there refuses here. `passedEachOther`: neither refused the other's.
CheckOutcome MeasuredAcrossMachines(PeerSet& peers, bool& passedEachOther) {
  constexpr int LockViolation = 70;
  CheckOutcome outcome;
  outcome.Name = "locks reach copies on other workstations";
  outcome.Expected = "yes";
  const std::string there = MachineOf(peers, PeerB);
  // Each direction has its own record, 5 and then 6, so a leftover of the first cannot colour the
  // second.
  const int fromHere = LockRefusal(peers, PeerA, PeerB, 5);
  const int fromThere = LockRefusal(peers, PeerB, PeerA, 6);
  // Stricter than a failed check: both locks must have been granted. Answers of 0 and 70 fail the
  // check, yet leave this false.
  passedEachOther = fromHere == 0 && fromThere == 0;
  outcome.Passed = fromHere == LockViolation && fromThere == LockViolation;
  if (outcome.Passed) {
    outcome.Got = "yes: a lock here refuses B on " + there + ", and one there refuses A here";
  } else if (fromHere != LockViolation) {
    // The first direction is reported first; the second is mentioned only when the first gave 70.
    // With 0 and 0 the text speaks of record 5 alone.
    outcome.Got = "no: A here holds record 5, B on " + there + " locks it: " +
                  (fromHere == PeerRefused ? "A's lock failed" : DescribeAnswer(fromHere));
  } else {
    outcome.Got = "no: B on " + there + " holds record 6, A here locks it: " +
                  (fromThere == PeerRefused ? "B's lock failed" : DescribeAnswer(fromThere));
  }
  return outcome;
}

void DescribePeerMount(const Greeting& theirs, CheckGroup& group) {
  const std::string on = " on " + theirs.HostName;
  group.Facts.push_back({"peer's folder" + on, theirs.Folder});
  group.Facts.push_back({"mount point" + on, theirs.MountPoint});
  group.Facts.push_back({"file system type" + on, theirs.FileSystemType});
  group.Facts.push_back({"source (server)" + on, theirs.Source});
  group.Facts.push_back({"locking options" + on, theirs.LockingOptions});
}

// Expected and received are compared as text, so a probe that fails with an error passes under
// neither expectation.
CheckOutcome ProbeOutcome(std::string name, const PeerReply& reply, bool installed) {
  CheckOutcome outcome;
  outcome.Name = std::move(name);
  outcome.Expected = installed ? "installed" : "NOT installed";
  outcome.Got = ProbeAnswer(reply);
  outcome.Passed = outcome.Got == outcome.Expected;
  return outcome;
}

}  // namespace

std::string LockingOptions(const MountEntry& mount) {
  std::string options;
  for (const std::string& option : mount.Options) {
    if (!DecidesLocking(option)) continue;
    // The comma goes in front of each option but the first, so "rw,vers=3,nolock" is reported as
    // "vers=3,nolock".
    options += (options.empty() ? "" : ",") + option;
  }
  return options.empty() ? "(none of those that decide locking)" : options;
}

void JudgeSharingSupport(const std::optional<MountEntry>& mount, const PeerReply& withoutFile,
                         const PeerReply& withFile, CheckGroup& group,
                         std::optional<CheckOutcome> measured) {
  // A missing mount entry counts as not client-only, leaving the probe's answer to decide.
  const bool clientOnly = mount && KeepsLocksOnClient(*mount);
  DescribeMount(mount, group);
  AddOutcome(group, ProbeOutcome("A asks with no file open", withoutFile, true));
  // On a client-only mount the right answer is "NOT installed", so this check can pass there while
  // the one on other workstations fails.
  AddOutcome(group, ProbeOutcome("A asks with the scratch file open", withFile, !clientOnly));

  // A measurement outranks the options: its outcome is added as it stands, even where the mount
  // looks client-only.
  if (measured) {
    AddOutcome(group, std::move(*measured));
  } else {
    CheckOutcome apart;
    apart.Name = "locks reach copies on other workstations";
    apart.Expected = "yes";
    // All three must hold: the probe answered, it said installed, and the mount does not keep
    // locks here.
    apart.Passed = withFile.Error == 0 && withFile.Installed && !clientOnly;
    // The mount is named as the reason before the probe, so a client-only mount is blamed even
    // when the probe also says no.
    apart.Got = apart.Passed ? "yes"
                : clientOnly ? "no: the mount keeps locks on this machine"
                             : "no: the probe answers " + ProbeAnswer(withFile);
    AddOutcome(group, std::move(apart));
  }
  // Added whatever the checks gave, measured or not, because it depends on the mount alone.
  if (clientOnly) {
    group.Warnings.push_back(
        "the mount of this folder keeps record locks on this machine (" + LockingOptions(*mount) +
        "): copies on other workstations are not kept apart, even where every check between "
        "processes on this machine passes");
  }
}

CheckGroup CheckSharingSupport(PeerSet& peers, const std::string& file) {
  CheckGroup group = NewGroup("support", "Sharing support", 3);
  // Must come before A opens the file, or both probes would be asked with it open.
  const PeerReply withoutFile = Probe(peers);
  RunScript(peers, {OpenStep(PeerA, file, Shared, 0, {})}, group);
  const PeerReply withFile = Probe(peers);
  std::optional<CheckOutcome> measured;
  bool passedEachOther = false;
  if (peers.Link != nullptr) {
    // B needs the file open too before either side can lock records in it. A's open from the step
    // above is still in place.
    RunScript(peers, {OpenStep(PeerB, file, Shared, 0, {})}, group);
    measured = MeasuredAcrossMachines(peers, passedEachOther);
  }
  const std::optional<MountEntry> mount = MountOf(file);
  JudgeSharingSupport(mount, withoutFile, withFile, group, measured);
  if (peers.Link != nullptr) {
    const Greeting& theirs = peers.Link->Theirs;
    // Follows the judging so that the facts about this machine's mount come before the peer's in
    // the group.
    DescribePeerMount(theirs, group);
    DescribeProtocols({"here", mount ? mount->FsType : "", mount ? LockingOptions(*mount) : ""},
                      {theirs.HostName, theirs.FileSystemType, theirs.LockingOptions},
                      passedEachOther, group);
  }
  // Comes last, since the second probe and the lock measurement both rely on the files staying
  // open.
  CloseEverything(peers);
  return group;
}
