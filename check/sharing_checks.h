#pragma once

// Group 1: which opens may stand beside which, between processes.

#include <string>

#include "check/check_result.h"
#include "check/peer_set.h"

CheckGroup CheckSharingRule(PeerSet& peers, const std::string& file);
