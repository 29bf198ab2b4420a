/*
 * Routes each request for a lettered copy either to a local peer process or through the link,
 * stamped with the copy's number. AskCopy picks the route by RunsThere, has the answer checked,
 * then files its time under machine and action. AskedThere records which remote copies were
 * contacted, so that EndCopies sends EndCopy to those alone.
 */
#include "check/link/copy_set.h"

#include "check/run/scratch_file.h"
#include "check/run/surroundings.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name comes back
// whole.
std::string NameOnly(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

PeerReply AskThere(CopySet& copies, int which, PeerRequest request) {
  request.Copy = static_cast<std::uint8_t>(which);
  if (request.Action == PeerAction::OpenPath) request.Name = NameOnly(request.Name);
  PeerReply reply;
  if (!AskThroughLink(*copies.Link, request, reply)) RaiseTrouble(LinkBrokeLine(*copies.Link));
  copies.AskedThere.at(static_cast<std::size_t>(which)) = true;
  return reply;
}

// The copies here, too, find the scratch file by its name in the folder.
PeerReply AskHere(CopySet& copies, int which, PeerRequest request) {
  Peer& peer = copies.Peers.at(static_cast<std::size_t>(which));
  // A Pid of 0 means not running; if the start fails too, Pid stays 0 and Refusal goes into the
  // answer.
  if (peer.Pid == 0) peer = StartPeer(ScratchFolder());
  if (request.Action == PeerAction::OpenPath) request.Name = NameOnly(request.Name);
  if (peer.Pid != 0) return AskPeer(peer, request);
  PeerReply reply;
  reply.Error = PeerNotStarted;
  reply.Bytes = NoPeerProcess(peer.Refusal);
  return reply;
}

}  // namespace

bool RunsThere(const CopySet& copies, int which) {
  return copies.Link != nullptr && which != CopyA;
}

std::string MachineOf(const CopySet& copies, int which) {
  return RunsThere(copies, which) ? copies.Link->Theirs.HostName : "here";
}

PeerReply AskCopy(CopySet& copies, int which, const PeerRequest& request) {
  const PeerReply reply =
      RunsThere(copies, which) ? AskThere(copies, which, request) : AskHere(copies, which, request);
  // Comes before the timing, so an answer that raises trouble leaves no time behind.
  CheckSurroundings(reply, MachineOf(copies, which));
  if (reply.Error >= 0) {
    copies.Timings.Microseconds[MachineOf(copies, which)][request.Action].push_back(
        reply.Microseconds);
  }
  return reply;
}

void KillCopy(CopySet& copies, int which) {
  if (!RunsThere(copies, which)) {
    KillPeer(copies.Peers.at(static_cast<std::size_t>(which)));
    return;
  }
  PeerRequest request;
  request.Action = PeerAction::KillCopy;
  AskThere(copies, which, request);
}

char CopyLetter(int which) { return static_cast<char>('A' + which); }

void EndCopies(CopySet& copies) {
  for (Peer& peer : copies.Peers) EndPeer(peer);
  // CopyA is left out because RunsThere never places it on the other machine.
  for (int which = CopyB; which <= CopyC; ++which) {
    if (!RunsThere(copies, which) || !copies.AskedThere.at(static_cast<std::size_t>(which)))
      continue;
    PeerRequest request;
    request.Action = PeerAction::EndCopy;
    AskThere(copies, which, request);
    // Cleared only after the call, since AskThere itself sets the flag again.
    copies.AskedThere.at(static_cast<std::size_t>(which)) = false;
  }
}

}  // namespace sharelock::check
