#include "check/probe_checks.h"

#include <array>
#include <string_view>

#include "check/check_steps.h"
#include "platform/files/mount_info.h"

namespace {

const OpenMode Shared{FileAccess::ReadWrite, FileDeny::None};

std::string ProbeAnswer(const PeerReply& reply) {
  if (reply.Error != 0) return DescribeAnswer(reply.Error);
  return reply.Installed ? "installed" : "NOT installed";
}

bool DecidesLocking(std::string_view option) {
  static constexpr std::array<std::string_view, 4> Exact = {"lock", "nolock", "brl", "nobrl"};
  static constexpr std::array<std::string_view, 3> Prefixes = {"local_lock=", "vers=", "nfsvers="};
  for (std::string_view exact : Exact) {
    if (option == exact) return true;
  }
  for (std::string_view prefix : Prefixes) {
    if (option.starts_with(prefix)) return true;
  }
  return false;
}

std::string LockingOptions(const MountEntry& mount) {
  std::string options;
  for (const std::string& option : mount.Options) {
    if (!DecidesLocking(option)) continue;
    options += (options.empty() ? "" : ",") + option;
  }
  return options.empty() ? "(none of those that decide locking)" : options;
}

void DescribeMount(const std::optional<MountEntry>& mount, CheckGroup& group) {
  if (!mount) {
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
  return AskPeer(RunningPeer(peers, PeerA), request);
}

CheckOutcome ProbeOutcome(std::string name, const PeerReply& reply, bool installed) {
  CheckOutcome outcome;
  outcome.Name = std::move(name);
  outcome.Expected = installed ? "installed" : "NOT installed";
  outcome.Got = ProbeAnswer(reply);
  outcome.Passed = outcome.Got == outcome.Expected;
  return outcome;
}

}  // namespace

void JudgeSharingSupport(const std::optional<MountEntry>& mount, const PeerReply& withoutFile,
                         const PeerReply& withFile, CheckGroup& group) {
  const bool clientOnly = mount && KeepsLocksOnClient(*mount);
  DescribeMount(mount, group);
  AddOutcome(group, ProbeOutcome("A asks with no file open", withoutFile, true));
  AddOutcome(group, ProbeOutcome("A asks with the scratch file open", withFile, !clientOnly));

  CheckOutcome apart;
  apart.Name = "locks reach copies on other workstations";
  apart.Expected = "yes";
  apart.Passed = withFile.Error == 0 && withFile.Installed && !clientOnly;
  apart.Got = apart.Passed ? "yes"
              : clientOnly ? "no: the mount keeps locks on this machine"
                           : "no: the probe answers " + ProbeAnswer(withFile);
  AddOutcome(group, std::move(apart));
  if (clientOnly) {
    group.Warnings.push_back(
        "the mount of this folder keeps record locks on this machine (" + LockingOptions(*mount) +
        "): copies on other workstations are not kept apart, even where every check between "
        "processes on this machine passes");
  }
}

CheckGroup CheckSharingSupport(PeerSet& peers, const std::string& file) {
  CheckGroup group;
  group.Title = "Sharing support";
  const PeerReply withoutFile = Probe(peers);
  RunScript(peers, {OpenStep(PeerA, file, Shared, 0, {})}, group);
  const PeerReply withFile = Probe(peers);
  JudgeSharingSupport(MountOf(file), withoutFile, withFile, group);
  CloseEverything(peers);
  return group;
}
