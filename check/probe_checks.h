#pragma once

// Group 4: the sharing-support probe's answer for the folder, beside the
// mount the folder sits on and the options of it that decide whether locks
// reach the server.

#include <string>

#include "check/check_result.h"
#include "check/peer_set.h"

CheckGroup CheckSharingSupport(PeerSet& peers, const std::string& file);
