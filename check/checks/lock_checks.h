#pragma once

// Group 2: record locks between two processes, the holder A and the other
// copy B; with a peer, once with the holder here and once with it there.

#include <string>

#include "check/checks/check_result.h"
#include "check/link/peer_set.h"

CheckGroup CheckRecordLocks(PeerSet& peers, const std::string& file);
CheckGroup CheckRecordLocksHeldThere(PeerSet& peers, const std::string& file);
