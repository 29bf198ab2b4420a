#pragma once

// How often this machine has made its connection to a mount's file server,
// as the kernel counts it: NFS's transport connects for the mount
// (/proc/self/mountstats), SMB's session and share reconnects (all of this
// machine's, /proc/fs/cifs/Stats). A connection made again means the server,
// or the way to it, was lost meanwhile; a server that restarted has
// forgotten the locks and opens it held for this machine, and nothing on
// this machine need say so. Reading the counts asks the server nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/mount_info.h"

namespace sharelock::peer {

// 0 for a mount of neither kind, and when the kernel does not say.
std::uint64_t ConnectionsMade(const files::MountEntry& mount);

// The counts in those files' texts.
std::uint64_t NfsConnectsIn(std::string_view mountstats, const std::string& mountPoint);
std::uint64_t SmbReconnectsIn(std::string_view stats);

}  // namespace sharelock::peer
