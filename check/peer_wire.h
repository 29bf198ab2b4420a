#pragma once

// Requests and replies as framed bytes on the pipes between the checker and
// a peer. Every call fails (false) rather than blocks when the other side is
// gone.

#include "check/peer_request.h"

bool SendRequest(int fd, const PeerRequest& request);
bool ReceiveRequest(int fd, PeerRequest& request);
bool SendReply(int fd, const PeerReply& reply);

// False when the peer is gone or has not answered by the deadline; `slow`
// tells the two apart.
bool ReceiveReply(int fd, PeerReply& reply, int timeoutMilliseconds, bool& slow);
