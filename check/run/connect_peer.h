#pragma once

// The link to the other machine for a run with --peer: up, greeted, and its
// folder shown to be this one by a token written here and read back there,
// waited for through a silence of either file server as a round is.

#include <string>

#include "check/link/peer_link.h"
#include "check/run/run_checks.h"

namespace sharelock::check {

// Records the other machine's greeting in `run`, and a warning when it is
// this machine. The problem when the link cannot be used, else nothing.
std::string ConnectPeer(const std::string& command, CheckRun& run, PeerLink& link,
                        const RunLength& length);

}  // namespace sharelock::check
