#pragma once

// Group 2: record locks between two processes.

#include <string>

#include "check/check_result.h"
#include "check/peer_set.h"

CheckGroup CheckRecordLocks(PeerSet& peers, const std::string& file);
