#pragma once

// The peers the checks drive, known by letter: A and B, and C where a case
// needs a third open. A peer that is not running (never started, killed by a
// check, or lost) is started when it is next asked for.

#include <array>

#include "check/peer_process.h"

inline constexpr int PeerA = 0;
inline constexpr int PeerB = 1;
inline constexpr int PeerC = 2;

struct PeerSet {
  std::array<Peer, 3> Peers;
};

Peer& RunningPeer(PeerSet& peers, int which);
char PeerLetter(int which);
void EndPeers(PeerSet& peers);
