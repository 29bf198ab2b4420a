/*
 * Finds peers by index, starting one whose Pid is zero; an index outside the array throws.
 */
#include "check/peer_set.h"

Peer& RunningPeer(PeerSet& peers, int which) {
  Peer& peer = peers.Peers.at(static_cast<std::size_t>(which));
  if (peer.Pid == 0) peer = StartPeer();
  return peer;
}

char PeerLetter(int which) { return static_cast<char>('A' + which); }

void EndPeers(PeerSet& peers) {
  for (Peer& peer : peers.Peers) EndPeer(peer);
}
