#pragma once

// The other side of a real serving end (sharelock-check --serve FOLDER), as
// the checker speaks to it or as a hostile peer might: greeted, then asked
// request by request, or sent bytes that are no request at all. What it
// writes on standard error goes to a file, so that a flood of lines never
// stops it.

#include <sys/types.h>

#include <string>

#include "check/peer/peer_wire.h"

class ServingEndClient {
 public:
  explicit ServingEndClient(const std::string& folder);
  ServingEndClient(const ServingEndClient&) = delete;
  ServingEndClient& operator=(const ServingEndClient&) = delete;
  ~ServingEndClient();

  // Whether it answered the greeting as a serving end of this folder.
  bool Greeted() const { return greeted_; }

  // Its answer; Error is PeerLost when none came within 10 s.
  sharelock::peer::PeerReply Ask(const sharelock::peer::PeerRequest& request);
  bool Send(const std::string& bytes);
  // The next frame it writes, asked for or not (as Ask's answer).
  sharelock::peer::PeerReply Next();

  // Closes its input (unless `keepInput`) and waits for it: its exit status,
  // or 128 + the signal that ended it.
  int Finish(bool keepInput = false);
  void Signal(int signal) const;

  // What it wrote on standard error (after Finish, all of it).
  std::string Err() const;

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
  int err_ = -1;
  bool greeted_ = false;
};

sharelock::peer::PeerRequest Request(sharelock::peer::PeerAction action, int copy = 1,
                                     const std::string& name = "", int fileNumber = 12);
