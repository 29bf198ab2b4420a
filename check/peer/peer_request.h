#pragma once

// What the checker asks of a peer process, and what the peer answers. A peer
// carries out each request with the same file-service call the interactive
// program makes for it. The numbers of the actions travel on the wire
// (peer_wire.h): never renumber one.

#include <cstdint>
#include <string>

#include "platform/files/data_file.h"
#include "platform/files/shared_file.h"

namespace sharelock::peer {

enum class PeerAction : std::uint8_t {
  Open = 1,  // a name as typed into the Open command
  Read = 2,
  Write = 3,
  Lock = 4,
  Unlock = 5,
  Close = 6,
  CloseAll = 7,
  Probe = 8,
  BecomeOrdinaryUser = 9,  // later opens check permissions as nobody's, even for root
  Sleep = 10,
  Crash = 11,
  OpenPath = 12,  // a path in the file system's own bytes
  // Only between the checker and a serving end on another machine: they act
  // on the serving end's copies, or on its folder, not on a file.
  KillCopy = 20,
  EndCopy = 21,
  ReadToken = 22,    // the first bytes of a scratch file, named in Name
  ServerState = 23,  // whether the serving end's file server answers it
  // Only between a serving end and its own copies: makes the scratch file
  // Name in the copy's folder, empty, when it is not there; Installed says
  // whether it did.
  MakeIfMissing = 24,
};

struct PeerRequest {
  PeerAction Action = PeerAction::Close;
  std::uint8_t Copy = 0;                            // which of a serving end's copies
  std::int32_t FileNumber = files::DataFileNumber;  // a peer may hold several opens
  std::string Name;                                 // Open, OpenPath, ReadToken
  files::FileAccess Access = files::FileAccess::ReadWrite;
  files::FileDeny Deny = files::FileDeny::None;
  std::int32_t Record = 0;  // Read, Write, Lock, Unlock; milliseconds for Sleep
  std::string Bytes;        // Write
};

// Answers that are not the file services' own error numbers.
inline constexpr int PeerLost = -1;     // the peer died or its pipe broke
inline constexpr int PeerSlow = -2;     // no answer within PeerAnswerSeconds
inline constexpr int PeerRefused = -3;  // a serving end refused the request
// No process (or no descriptor for its pipes) to be had; Bytes says why.
inline constexpr int PeerNotStarted = -4;
// The file server stopped answering while the copy waited for it; Bytes
// holds since when (seconds since the epoch).
inline constexpr int PeerServerSilent = -5;

// The Bytes of a PeerLost or PeerSlow answer when the peer's process was
// seen to end (reaped, so its files are closed and its locks let go); and of
// the PeerLost a serving end sends as its last frame when it ends on a
// signal with every copy of its own seen to end. Otherwise empty: not known.
inline constexpr char PeerProcessEnded[] = "ended";
inline constexpr char ServingEndEnded[] = "serving end ended";

inline constexpr int PeerAnswerSeconds = 20;

struct PeerReply {
  int Error = 0;                   // 0 done, else the error number raised
  std::string Bytes;               // Read: the record; ReadToken: the bytes
  bool Installed = false;          // Probe
  std::uint32_t Microseconds = 0;  // how long the file service took, in the peer
};

}  // namespace sharelock::peer
