#pragma once

// Group 4: the sharing-support probe's answer for the folder, beside the
// mount the folder sits on and the options of it that decide whether locks
// reach the server.

#include <optional>
#include <string>

#include "check/check_result.h"
#include "check/peer_set.h"
#include "platform/files/mount_info.h"

CheckGroup CheckSharingSupport(PeerSet& peers, const std::string& file);

// The mount's options that decide whether locks reach the server, or a note
// that it has none of them.
std::string LockingOptions(const MountEntry& mount);

// The checks and warning from the probe's two answers, without a file and
// with the scratch file open, beside the folder's mount. Whether locks reach
// copies on other workstations is read from the mount's options, unless it
// was `measured` between two machines.
void JudgeSharingSupport(const std::optional<MountEntry>& mount, const PeerReply& withoutFile,
                         const PeerReply& withFile, CheckGroup& group,
                         std::optional<CheckOutcome> measured = std::nullopt);
