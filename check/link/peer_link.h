#pragma once

// The link to a serving end on another workstation: COMMAND, run by
// /bin/sh, speaks the wire on its standard input and output (normally ssh
// to the other machine, running sharelock-check --serve there). The
// transport and its authentication are the user's.

#include <sys/types.h>

#include <ctime>
#include <string>

#include "check/peer/peer_wire.h"

namespace sharelock::check {

// How long the serving end may take over one answer: its copies' own bound,
// and time for the network.
inline constexpr int LinkAnswerSeconds = peer::PeerAnswerSeconds + 10;

struct PeerLink {
  pid_t Pid = 0;  // the shell running the command; 0 once it is gone
  int Requests = -1;
  int Replies = -1;
  std::string Command;
  peer::Greeting Theirs;
  bool Broken = false;  // a request went unanswered: the link is not used again
};

// The last frame of a serving end that ended on a signal with all its
// copies seen to end (a PeerLost saying ServingEndEnded).
bool IsFarewell(const peer::PeerReply& reply);

// Starts the command and exchanges greetings. False, with the one line that
// says why, when no serving end of this protocol answers or its folder
// cannot be used (also when its file server did not answer its first look:
// the greeting's ServerSilentSince says since when). The greeting is
// waited for as long as a silence takes to tell, `ours.SilentAfterMilliseconds`.
bool OpenLink(const std::string& command, const peer::Greeting& ours, PeerLink& link,
              std::string& problem);

// The serving end reads back the token the checker put into the scratch
// file: its folder is this folder only if it finds the same bytes there.
// When its file server stopped answering the reading, `serverSilentSince`
// says since when (wall clock; else 0).
bool ConfirmSameFolder(PeerLink& link, const std::string& scratchName, const std::string& token,
                       std::string& problem, std::time_t& serverSilentSince);

// One request, answered by the serving end; false when the link is gone or
// gave no answer within LinkAnswerSeconds, or its serving end said farewell.
bool AskThroughLink(PeerLink& link, const peer::PeerRequest& request, peer::PeerReply& reply);

// What to say when the link failed.
std::string LinkBrokeLine(const PeerLink& link);

// Closes the serving end's input, so that it ends with all its copies;
// waits for that a bounded time, then kills what is left of the command.
void CloseLink(PeerLink& link);

}  // namespace sharelock::check
