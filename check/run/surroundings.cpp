/*
 * Turns answers that show trouble with the surroundings into a thrown SurroundingsTrouble, and
 * leaves the others to the caller. CheckSurroundings sorts a reply by its Error: some numbers
 * raise at once, PeerSlow raises only while TakeLateAnswersForGrace has switched that on, and
 * PathNotFound only after a look for the scratch file.
 */
#include "check/run/surroundings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "check/run/scratch_file.h"
#include "platform/files/error_numbers.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

void RaiseTrouble(std::string what) {
  SurroundingsTrouble trouble;
  trouble.What = std::move(what);
  throw trouble;
}

void RaiseServerSilence(std::string where, std::time_t since) {
  throw SurroundingsTrouble{"the file server stopped answering", std::move(where), since};
}

namespace {

bool LateAnswersForGrace = false;

}  // namespace

void TakeLateAnswersForGrace(bool on) { LateAnswersForGrace = on; }

std::string NoPeerProcess(int cause) {
  const std::string why = std::strerror(cause);
  if (cause == EMFILE || cause == ENFILE) return "no file descriptor to be had (" + why + ")";
  return "no process to be had for another copy (" + why + ")";
}

void CheckSurroundings(const PeerReply& reply, const std::string& where) {
  const std::string at = where == "here" ? "" : " on " + where;
  // RaiseTrouble and RaiseServerSilence do not return, so a case that ends in one of them cannot
  // run on into the next.
  switch (reply.Error) {
    case DiskFull:
      RaiseTrouble("the folder's disk filled up during the run" + at);
    case TooManyFiles:
      RaiseTrouble("no file descriptor to be had" + at + " (error 67)");
    case DeviceIoError:
      RaiseTrouble("the folder's disk answered with an input/output error" + at + " (error 57)");
    case PeerNotStarted:
      RaiseTrouble(reply.Bytes.empty() ? "no process to be had for another copy" + at
                                       : reply.Bytes + at);
    case PeerRefused:
      RaiseTrouble(where == "here"
                       ? "a copy here refused " + reply.Bytes
                       : "the serving end on " + where + " refused a request: " + reply.Bytes);
    // atoll gives 0 for empty text or text without a leading number, so such a reply raises plain
    // trouble and leaves SilentSince at 0.
    case PeerServerSilent: {
      // A silence is claimed only with since when it began.
      const std::time_t since = static_cast<std::time_t>(std::atoll(reply.Bytes.c_str()));
      if (since <= 0) {
        RaiseTrouble("the serving end on " + where +
                     " said its file server stopped answering, but not since when");
      }
      RaiseServerSilence(where, since);
    }
    case PeerSlow:
      if (LateAnswersForGrace) {
        SurroundingsTrouble trouble;
        trouble.What = "a copy" + at + " had no answer in time during the server's grace";
        trouble.SilentTo = where;
        trouble.LateInGrace = true;
        throw trouble;
      }
      return;
    // The number alone does not say that the scratch file is gone, so it is looked for. A silent
    // server is handled first, as Result then says nothing about the file; Result 0 leaves the
    // reply to the caller.
    case PathNotFound: {
      const AsideAnswer look = LookForScratchFile();
      if (look.ServerSilentSince != 0) RaiseServerSilence("here", look.ServerSilentSince);
      if (look.Result != 0)
        RaiseTrouble("the folder or the scratch file was removed during the run");
      return;
    }
    default:
      return;
  }
}

}  // namespace sharelock::check
