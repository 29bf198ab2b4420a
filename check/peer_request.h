#pragma once

// What the checker asks of a peer process, and what the peer answers. A peer
// carries out each request with the same file-service call the interactive
// program makes for it.

#include <cstdint>
#include <string>

#include "core/program_state.h"
#include "platform/files/shared_file.h"

enum class PeerAction : std::int32_t {
  Open,
  Read,
  Write,
  Lock,
  Unlock,
  Close,
  CloseAll,
  Probe,
  BecomeOrdinaryUser,  // later opens check permissions as nobody's, even for root
  Sleep,
  Crash,
};

struct PeerRequest {
  PeerAction Action = PeerAction::Close;
  std::int32_t FileNumber = DataFileNumber;  // a peer may hold several opens
  std::string Name;                          // Open
  FileAccess Access = FileAccess::ReadWrite;
  FileDeny Deny = FileDeny::None;
  std::int32_t Record = 0;  // Read, Write, Lock, Unlock; milliseconds for Sleep
  std::string Bytes;        // Write
};

// Answers that are not the file services' own error numbers.
inline constexpr int PeerLost = -1;  // the peer died or its pipe broke
inline constexpr int PeerSlow = -2;  // no answer within PeerAnswerSeconds

inline constexpr int PeerAnswerSeconds = 20;

struct PeerReply {
  int Error = 0;           // 0 done, else the error number raised
  std::string Bytes;       // Read: the record
  bool Installed = false;  // Probe
};
