#pragma once

// Group 4: the sharing-support probe's answer for the folder, beside the
// mount the folder sits on and what the mount says of locks between
// machines; with --peer, what was measured between the machines.

#include <optional>
#include <string>
#include <vector>

#include "check/checks/check_result.h"
#include "check/link/copy_set.h"
#include "platform/files/lock_reach.h"
#include "platform/files/mount_info.h"

namespace sharelock::check {

// `earlier`: the groups of this round so far, whose lock checks between
// the machines are part of what was measured. `mount`: the file's, and
// `workingFolder`: the verdict for this process's working folder, both
// found before the run (not looked up mid-round, where a silent file
// server would hold the checker).
CheckGroup CheckSharingSupport(CopySet& copies, const std::string& file,
                               const std::vector<CheckGroup>& earlier,
                               const std::optional<files::MountEntry>& mount,
                               const files::LockVerdict& workingFolder);

// The mount's options that decide whether locks reach the server, or a note
// that it has none of them.
std::string LockingOptions(const files::MountEntry& mount);

// The checks and warning from the probe's two answers, without a file (for
// the working folder, judged `workingFolder`) and with the scratch file open,
// beside the folder's mount. Whether locks reach copies on other
// workstations is what the mount says, unless it was `measured` between two
// machines: then the measured answer is the verdict, except that a pass
// settles nothing where this mount or the peer's (`there`) carries locks
// only some of the time.
void JudgeSharingSupport(const std::optional<files::MountEntry>& mount,
                         const files::LockVerdict& workingFolder,
                         const peer::PeerReply& withoutFile, const peer::PeerReply& withFile,
                         CheckGroup& group, std::optional<CheckOutcome> measured = std::nullopt,
                         const std::optional<files::LockVerdict>& there = std::nullopt);

}  // namespace sharelock::check
