/*
 * Puts error numbers, record contents and requests into the short English used in reports.
 * DescribeAnswer is the base: DescribeBytes falls back on it when a read failed, and turns to
 * BytesLabel when the contents match. Nothing here keeps state or asks a peer, so the same input
 * gives the same words.
 */
#include "check/report/answer_text.h"

#include <cstdio>

#include "check/link/copy_set.h"
#include "platform/files/data_file.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

// Five characters hold "0x", two digits and the closing null; a byte of 10 gives "0x0a".
std::string Hex(unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

}  // namespace

// The named codes stand for answers that never came from the file services; any other number is
// printed as it is, so 70 gives "error 70".
std::string DescribeAnswer(int error) {
  switch (error) {
    case 0:
      return "success";
    case PeerLost:
      return "no answer: the peer process died";
    case PeerSlow:
      return "no answer within " + std::to_string(PeerAnswerSeconds) + " s";
    case PeerRefused:
      return "refused by the serving end";
    default:
      return "error " + std::to_string(error);
  }
}

std::string BytesLabel(const std::string& bytes) {
  const std::string count = std::to_string(bytes.size());
  // Empty text has no non-zero byte either, so it is labelled "0 zero bytes".
  if (bytes.find_first_not_of('\0') == std::string::npos) return count + " zero bytes";
  return "the " + count + " bytes written";
}

std::string DescribeBytes(const PeerReply& reply, const std::string& expected) {
  if (reply.Error != 0) return DescribeAnswer(reply.Error);
  // Lengths are settled first, so the loop below can index both texts up to the same end.
  if (reply.Bytes.size() != expected.size()) {
    return std::to_string(reply.Bytes.size()) + " bytes";
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (reply.Bytes[i] != expected[i]) {
      // Positions count from 1: a difference at index 0 is reported as "byte 1". Only the first
      // difference is told.
      return "byte " + std::to_string(i + 1) + " is " +
             Hex(static_cast<unsigned char>(reply.Bytes[i])) + ", not " +
             Hex(static_cast<unsigned char>(expected[i]));
    }
  }
  // Matching contents get the very label that BytesLabel gives the expected bytes, so the two
  // sides read alike.
  return BytesLabel(expected);
}

std::string DescribeRequest(int copy, const PeerRequest& request) {
  const std::string who(1, CopyLetter(copy));
  const std::string record = " record " + std::to_string(request.Record);
  switch (request.Action) {
    case PeerAction::Open:
    case PeerAction::OpenPath:
      // Both ways of opening read the same, and the file's name is left out.
      return who + " opens " + ModeLetters({request.Access, request.Deny});
    case PeerAction::Read:
      return who + " reads" + record;
    case PeerAction::Write:
      return who + " writes" + record;
    case PeerAction::Lock:
      return who + " locks" + record;
    case PeerAction::Unlock:
      return who + " unlocks" + record;
    case PeerAction::Close:
    case PeerAction::CloseAll:
      return who + " closes the file";
    case PeerAction::Probe:
      return who + " asks for sharing support";
    case PeerAction::BecomeOrdinaryUser:
      return who + " becomes an ordinary user";
    case PeerAction::Sleep:
      return who + " sleeps";
    case PeerAction::Crash:
      return who + " crashes";
    case PeerAction::KillCopy:
    case PeerAction::EndCopy:
    case PeerAction::ReadToken:
    case PeerAction::ServerState:
    case PeerAction::MakeIfMissing:
      break;
  }
  // Actions without wording of their own leave just the copy's letter.
  return who;
}

std::string AnswerCell(int error) {
  // Negative codes mean no file-service answer came, so -1 and -2 both show as "?", while 70 shows
  // as "70".
  return error == 0 ? "ok" : error > 0 ? std::to_string(error) : "?";
}

}  // namespace sharelock::check
