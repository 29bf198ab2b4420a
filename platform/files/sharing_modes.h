#pragma once

// Sharing modes between opens of one file, in this process, in others and on
// other machines. A new open is allowed against every existing one iff
// neither's access meets the other's deny set, the rule of DOS's sharing
// support and of every SMB server. Each open records its access and deny set
// as shared locks on marker bytes (reserved_bytes.h) for its whole life.

#include "platform/files/open_files.h"

namespace sharelock::files {

// Refuses `file` with 70 when another open's modes conflict with its own,
// else claims its markers. The caller holds the gate exclusively.
void CheckAndClaimSharing(const OpenFile& file);

}  // namespace sharelock::files
