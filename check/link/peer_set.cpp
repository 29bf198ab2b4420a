/*
 * Drives a set of peers by index, some as local processes and the others over a link when one is
 * set. AskCopy and KillCopy both ask RunsThere for the side; AskCopy also checks the answer and
 * collects its time. A local peer is started on its first request, and EndPeers finishes both
 * sides.
 */
#include "check/link/peer_set.h"

#include "check/run/scratch_file.h"
#include "check/run/surroundings.h"

namespace {

std::string NameOnly(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The request is taken by value, so the number and shortened name set here do not reach the
// caller's own.
PeerReply AskThere(PeerSet& peers, int which, PeerRequest request) {
  request.Copy = static_cast<std::uint8_t>(which);
  // The path is one on this machine, so only its last part is sent: "/a/b" goes out as "b".
  if (request.Action == PeerAction::OpenPath) request.Name = NameOnly(request.Name);
  PeerReply reply;
  if (!AskThroughLink(*peers.Link, request, reply)) RaiseTrouble(LinkBrokeLine(*peers.Link));
  peers.AskedThere.at(static_cast<std::size_t>(which)) = true;
  return reply;
}

// The copies here, too, find the scratch file by its name in the folder.
PeerReply AskHere(PeerSet& peers, int which, PeerRequest request) {
  Peer& peer = peers.Peers.at(static_cast<std::size_t>(which));
  // Also restarts a peer whose Pid went back to 0.
  if (peer.Pid == 0) peer = StartPeer(ScratchFolder());
  if (request.Action == PeerAction::OpenPath) request.Name = NameOnly(request.Name);
  if (peer.Pid != 0) return AskPeer(peer, request);
  PeerReply reply;
  reply.Error = PeerNotStarted;
  reply.Bytes = NoPeerProcess(peer.Refusal);
  return reply;
}

}  // namespace

bool RunsThere(const PeerSet& peers, int which) { return peers.Link != nullptr && which != PeerA; }

std::string MachineOf(const PeerSet& peers, int which) {
  return RunsThere(peers, which) ? peers.Link->Theirs.HostName : "here";
}

PeerReply AskCopy(PeerSet& peers, int which, const PeerRequest& request) {
  const PeerReply reply =
      RunsThere(peers, which) ? AskThere(peers, which, request) : AskHere(peers, which, request);
  CheckSurroundings(reply, MachineOf(peers, which));
  // Answers with a negative error are left out of the timings.
  if (reply.Error >= 0) {
    peers.Timings.Microseconds[MachineOf(peers, which)][request.Action].push_back(
        reply.Microseconds);
  }
  return reply;
}

void KillCopy(PeerSet& peers, int which) {
  if (!RunsThere(peers, which)) {
    KillPeer(peers.Peers.at(static_cast<std::size_t>(which)));
    return;
  }
  // The reply is not looked at; a failed link raises trouble inside AskThere.
  PeerRequest request;
  request.Action = PeerAction::KillCopy;
  AskThere(peers, which, request);
}

// Counts on from 'A', so index 2 gives 'C'.
char PeerLetter(int which) { return static_cast<char>('A' + which); }

void EndPeers(PeerSet& peers) {
  // Local peers are ended before the link is used, so trouble raised there comes after them.
  for (Peer& peer : peers.Peers) EndPeer(peer);
  for (int which = PeerB; which <= PeerC; ++which) {
    // Skips peers that were never asked, which have nothing to end there.
    if (!RunsThere(peers, which) || !peers.AskedThere.at(static_cast<std::size_t>(which))) continue;
    PeerRequest request;
    request.Action = PeerAction::EndCopy;
    AskThere(peers, which, request);
    peers.AskedThere.at(static_cast<std::size_t>(which)) = false;
  }
}
