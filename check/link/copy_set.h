#pragma once

// The copies the checks drive, known by letter: A and B, and C where a case
// needs a third open. A runs here; with a link to a serving end, B and C run
// on the other machine. A copy that is not running (never started, killed by
// a check, or lost) is started when it is next asked for.

#include <array>
#include <string>

#include "check/link/peer_link.h"
#include "check/peer/peer_process.h"
#include "check/report/timings.h"

namespace sharelock::check {

inline constexpr int CopyA = 0;
inline constexpr int CopyB = 1;
inline constexpr int CopyC = 2;

struct CopySet {
  std::array<peer::Peer, 3> Peers;
  PeerLink* Link = nullptr;          // set: B and C run at its serving end
  std::array<bool, 3> AskedThere{};  // which copies there may hold something
  RunTimings Timings;
};

bool RunsThere(const CopySet& copies, int which);

// "here", or the host name of the other machine.
std::string MachineOf(const CopySet& copies, int which);

// Asks a copy, here or there, starting it first if it is not running. The
// scratch file is named by its path here; the serving end finds it in its
// own folder by name. Raises SurroundingsTrouble when the answer shows that
// the surroundings failed (surroundings.h), or the link did.
peer::PeerReply AskCopy(CopySet& copies, int which, const peer::PeerRequest& request);

// SIGKILL, and waits until it is gone.
void KillCopy(CopySet& copies, int which);

char CopyLetter(int which);

// Ends every copy, which closes its files.
void EndCopies(CopySet& copies);

}  // namespace sharelock::check
