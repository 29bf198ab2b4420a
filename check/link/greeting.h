#pragma once

// What this side of a link says about itself in its greeting: the program's
// version, the machine (host name, boot id) and the folder's mount.

#include <string>

#include "check/peer/peer_wire.h"

namespace sharelock::check {

using namespace sharelock::peer;

Greeting LocalGreeting(WireRole role, const std::string& folder, const std::string& problem);

// Whether the two greetings come from one running system: then nothing
// crossed a network.
bool SameMachine(const Greeting& ours, const Greeting& theirs);

// Random bytes for the scratch file, for a serving end to read back: its
// folder is this one only if it finds them there.
std::string RandomToken();

}  // namespace sharelock::check
