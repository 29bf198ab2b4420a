#pragma once

// Trouble with what the checks stand on, not with how copies are kept apart:
// the disk filling up, the folder or the scratch file removed, no process
// or descriptor to be had, the link to the other machine gone. It ends the
// run (exit 2) with a line that says what happened, rather than with
// failed checks that would read as if copies were not kept apart.

#include <ctime>
#include <string>

#include "check/peer/peer_request.h"

namespace sharelock::check {

struct SurroundingsTrouble {
  std::string What;
  // Set when a copy waited for a file server that stopped answering: the
  // machine ("here" or the peer's host name) and since when (wall clock).
  // The run waits for that server before it gives up.
  std::string SilentTo;
  std::time_t SilentSince = 0;
  // Set when a copy there (SilentTo) answered too late while its server may
  // still be in its grace period (TakeLateAnswersForGrace).
  bool LateInGrace = false;
};

[[noreturn]] void RaiseTrouble(std::string what);
[[noreturn]] void RaiseServerSilence(std::string where, std::time_t since);

// While on, a copy's answer that came too late (PeerSlow) raises the
// trouble LateInGrace rather than making a check fail: its file server
// answered again a short while ago and may be in its grace period.
void TakeLateAnswersForGrace(bool on);

// Raises the trouble an answer shows, if it shows any. `where` says whose
// answer it is ("here", or the peer's host name).
void CheckSurroundings(const peer::PeerReply& reply, const std::string& where);

// The line for a peer that could not be started (errno of the refusal).
std::string NoPeerProcess(int cause);

}  // namespace sharelock::check
