#pragma once

// Whether record locks on a mount keep copies on every machine apart, judged
// from the mount alone (its type, source and options): the one place that
// decides it, for the status row, the checker and the locks view.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/mount_info.h"

namespace sharelock::files {

enum class LockReach {
  EveryMachine,  // locks reach every machine that shares the file
  ThisMachine,   // locks stay on this machine
  CannotTell,
};

struct LockVerdict {
  LockReach Reach = LockReach::CannotTell;
  std::string Reason;  // in words, for the tester
  // Whether other machines may reach the file through this kind of mount,
  // so that their locks are worth looking for.
  bool Networked = false;
  // Locks reach the other machines only some of the time (an SMB client
  // under a lease keeps them here for a while): a pass of the checks
  // between two machines does not settle it, and the other machines'
  // locks are still worth looking for.
  bool Intermittent = false;
  bool operator==(const LockVerdict&) const = default;
};

// The verdict for a mount; a mount that is not known is "cannot tell".
LockVerdict JudgeLockReach(const std::optional<MountEntry>& mount);

// The verdict for the folder or file at `path` (what MountOf finds).
LockVerdict LockReachOf(const std::string& path);

// "locks reach every machine that shares the file", "locks stay on this
// machine", "cannot tell whether locks reach other machines".
std::string_view ReachText(LockReach reach);

// A stable word for machines: "every-machine", "this-machine", "cannot-tell".
std::string_view ReachName(LockReach reach);

// Other paths on this machine to the file at `path` on `mount` whose locks
// are not shared with it: the upper or lower folder of an overlay and the
// overlay, a bindfs mount and its source. One sentence each.
std::vector<std::string> UnsharedPathsTo(const std::vector<MountEntry>& mounts,
                                         const MountEntry& mount, const std::string& path);

// The same for an open file, from its descriptor and the mounts as they are.
std::vector<std::string> UnsharedPathsToOpenFile(int descriptor);

}  // namespace sharelock::files
