#pragma once

// Group 1: which opens may stand beside which, between processes: the first
// open by A, the second by B, a third by C. With a peer, A is here and B
// and C there, and the grid runs the other way round too.

#include <string>

#include "check/checks/check_result.h"
#include "check/link/peer_set.h"

CheckGroup CheckSharingRule(PeerSet& peers, const std::string& file);
CheckGroup CheckSharingRuleFromThere(PeerSet& peers, const std::string& file);
