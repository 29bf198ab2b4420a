#pragma once

// Requests, replies and greetings as frames on the pipes between the checker
// and a peer, or a serving end on another machine, which may run another
// build. The layout is fixed and versioned (check/README.md): a frame is a
// 4-byte length, then its bytes; every number is big-endian; a text is a
// 4-byte length, then its bytes. Every call fails (false) rather than blocks
// when the other side is gone.

#include <cstdint>
#include <string>
#include <string_view>

#include "check/peer/peer_request.h"

namespace sharelock::peer {

// Raised with each change to any frame's layout after the greeting's first
// twelve bytes, which never change.
inline constexpr std::uint32_t WireProtocolVersion = 3;

// The largest request or reply either side accepts: room for a path as long
// as Linux takes and a record; anything longer is a broken pipe or a
// stranger, not a request. A greeting, with its mount's texts, may be longer.
inline constexpr std::uint32_t MaxFrameBytes = 8192;
inline constexpr std::uint32_t MaxGreetingBytes = 65536;

bool SendRequest(int fd, const PeerRequest& request);

enum class RequestAnswer { Read, Ended, Malformed };

// Ended: the input ended between two requests. Malformed: bytes that are not
// a request, a request cut off, or one not whole within `begunMilliseconds`
// of its first byte (0: no bound); `problem` says which, in a few words.
RequestAnswer ReceiveRequest(int fd, PeerRequest& request, std::string& problem,
                             int begunMilliseconds = 0);

// A request's bytes, after its length, taken apart; false with the problem
// when they are not one.
bool DecodeRequest(std::string_view frame, PeerRequest& request, std::string& problem);

bool SendReply(int fd, const PeerReply& reply);

// A reply's whole frame, its length first: for a frame made ahead of time
// and written where nothing may be allocated (a signal handler).
std::string ReplyFrame(const PeerReply& reply);

// False when the peer is gone or has not answered by the deadline; `slow`
// tells the two apart.
bool ReceiveReply(int fd, PeerReply& reply, int timeoutMilliseconds, bool& slow);

enum class WireRole : std::uint8_t { Checker = 1, ServingEnd = 2 };

// The first frame each side sends: who it is and what folder it checks.
struct Greeting {
  std::uint32_t ProtocolVersion = WireProtocolVersion;
  WireRole Role = WireRole::Checker;
  std::string ProgramVersion;
  std::string HostName;
  std::string BootId;
  std::string Folder;
  std::string Problem;  // empty when the folder can be used
  std::string MountPoint;
  std::string FileSystemType;
  std::string Source;
  std::string LockingOptions;
  // How long a question may go unanswered before a file server counts as
  // silent: the checker's, which its serving end takes for its own watch.
  std::uint32_t SilentAfterMilliseconds = 0;
  // The serving end's file server did not answer its first look at the
  // folder: since when (seconds since the epoch; 0: it answered).
  std::uint32_t ServerSilentSince = 0;
};

bool SendGreeting(int fd, const Greeting& greeting);

enum class GreetingAnswer { Read, OtherVersion, Stranger, Gone, Slow };

// Reads the other side's greeting. OtherVersion fills ProtocolVersion only;
// Stranger means bytes came that are not a greeting.
GreetingAnswer ReceiveGreeting(int fd, Greeting& greeting, int timeoutMilliseconds);

}  // namespace sharelock::peer
