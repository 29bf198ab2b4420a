#pragma once

// What this side of a link says about itself in its greeting: the program's
// version, the machine (host name, boot id) and the folder's mount.

#include <optional>
#include <string>

#include "check/peer/peer_wire.h"
#include "platform/files/mount_info.h"

namespace sharelock::check {

// `mount` is the folder's, found before (never looked up here: its file
// server may not answer).
peer::Greeting LocalGreeting(peer::WireRole role, const std::string& folder,
                             const std::string& problem,
                             const std::optional<files::MountEntry>& mount);

// Whether the two greetings come from one running system: then nothing
// crossed a network.
bool SameMachine(const peer::Greeting& ours, const peer::Greeting& theirs);

// Random bytes for the scratch file, for a serving end to read back: its
// folder is this one only if it finds them there.
std::string RandomToken();

}  // namespace sharelock::check
