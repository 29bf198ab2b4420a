#pragma once

// A soak's history: every request the checker sent to a copy and the answer
// it got, each stamped on the checker's own clock when it was sent and when
// its answer came, so that operations in flight at the same time can be told
// from operations that followed one another.

#include <cstdint>
#include <string>
#include <vector>

#include "check/checks/sharing_rule.h"
#include "check/peer/peer_request.h"

namespace sharelock::check {

inline constexpr std::int64_t NeverAnswered = -1;
inline constexpr std::int64_t NeverFreed = -1;

// How an answer reads to the judge.
enum class AnswerKind {
  Done,         // error 0
  Refused,      // a refusal that changed nothing: the rule, a lock, a mode
  Unavailable,  // the server or the link: may or may not have happened
  Lost,         // no answer: the copy (or its machine) is gone, the call may happen later
};

AnswerKind KindOf(int error, std::int64_t endMicroseconds);

struct SoakOp {
  int Copy = 0;
  peer::PeerAction Action =
      peer::PeerAction::OpenPath;  // OpenPath, Read, Write, Lock, Unlock, Close
  int File = 0;                    // 1 to the soak's file count
  int Record = 0;                  // Read, Write, Lock, Unlock
  files::OpenMode Mode{files::FileAccess::ReadWrite, files::FileDeny::None};  // OpenPath
  std::int64_t Start = 0;  // microseconds on the checker's clock
  std::int64_t End = NeverAnswered;
  int Error = 0;
  std::uint32_t Took = 0;  // microseconds in the copy itself, as it answered
  // Lost: when the checker saw the copy's process end (its files closed, so
  // the file system freed all it held), or NeverFreed: not known.
  std::int64_t Freed = NeverFreed;
  // Write: this write's own sequence number (its writer is Copy). Read: the
  // write whose bytes came back, or Writer -1 for a record never written
  // (zero bytes) and -2 for bytes that are no write's (Bytes keeps them).
  int Writer = -1;
  std::int64_t Sequence = 0;
  std::string Bytes;
};

inline constexpr int NeverWritten = -1;
inline constexpr int NoWritersBytes = -2;

struct SoakCopyInfo {
  int Machine = 0;  // index into Machines
  // The NFSv4 lease of the folder's mount on that machine, in seconds; 0
  // where there is none or it is not known.
  int LeaseSeconds = 0;
};

struct SoakHistory {
  std::vector<std::string> Machines;  // "here" first, then each peer's host name
  std::vector<SoakCopyInfo> Copies;
  int Files = 0;
  int Records = 0;
  std::uint64_t Seed = 0;
  std::int64_t Microseconds = 0;  // the soak's whole length
  std::vector<SoakOp> Ops;        // in the order they were sent
};

// JSON lines: one line about the soak, one a copy, one an operation.
std::string HistoryLines(const SoakHistory& history);

// False, with a line that says why (and on which line), for text that is
// not such a history.
bool ReadHistoryLines(const std::string& text, SoakHistory& history, std::string& problem);

}  // namespace sharelock::check
