/*
 * Takes one request at a time from a pipe, carries it out in this process and sends back one reply
 * with the result and the time it took. What a request opens under a file number serves the later
 * requests that name that number, so their order matters. File errors arrive as exceptions and
 * leave as numbers in the reply. The loop ends when no valid request comes or a reply cannot be
 * sent, and the process ends with it.
 */
#include "check/peer/peer_service.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "check/peer/peer_wire.h"
#include "platform/files/data_file.h"
#include "platform/files/error_numbers.h"
#include "platform/files/plain_file.h"
#include "platform/run_error.h"

using namespace sharelock::files;

namespace sharelock::peer {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t OrdinaryUser = 65534;  // nobody, nogroup

// Dies the way a crashing copy does, without leaving a core file behind.
[[noreturn]] void Crash() {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::abort();
}

// Not the file it was: answered as a refusal, whatever the layer's number,
// so that it never reads as a check's answer.
void OpenInFolder(int folder, const PeerRequest& request, PeerReply& reply) {
  try {
    OpenRecordFileInFolder(folder, request.Name, request.FileNumber, RecordLength, request.Access,
                           request.Deny);
  } catch (const RunError& error) {
    // Other numbers go up to ServePeerRequests, which drops the reply's text; this refusal is
    // caught here to keep its reason.
    if (error.Number != WrongFileMode) throw;
    reply.Error = PeerRefused;
    reply.Bytes = request.Name + ": " + NotPlainFile;
  }
}

// True when it made the file.
bool MakeInFolder(int folder, const std::string& name) {
  struct stat info {};
  // Looks at the name itself, so a dangling symbolic link counts as present; any failure but
  // ENOENT also gives false.
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return false;
  }
  // O_EXCL fails when another process made the name since the look above, so true still means made
  // here.
  const int fd =
      openat(folder, name.c_str(),
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The first bytes of a scratch file, for the checker to tell its folder.
constexpr std::size_t TokenBytes = 64;

void ReadToken(int folder, const std::string& name, PeerReply& reply) {
  bool notPlain = false;
  const int fd = OpenPlainFile(folder, name, O_RDONLY, notPlain);
  if (notPlain) {
    reply.Error = PeerRefused;
    reply.Bytes = name + ": " + NotPlainFile;
    return;
  }
  if (fd < 0) {
    reply.Error = errno == ENOENT ? PathNotFound : PathFileAccessError;
    return;
  }
  reply.Bytes.assign(TokenBytes, '\0');
  const ssize_t got = pread(fd, reply.Bytes.data(), reply.Bytes.size(), 0);
  close(fd);
  // A file of 10 bytes gives 10, not 64 padded with zeros; a -1 must not reach the unsigned cast.
  reply.Bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
}

void CallFileService(const PeerRequest& request, int folder, PeerReply& reply) {
  switch (request.Action) {
    case PeerAction::Open:
      OpenRecordFile(request.Name, request.FileNumber, RecordLength, request.Access, request.Deny);
      return;
    case PeerAction::OpenPath:
      if (folder >= 0) return OpenInFolder(folder, request, reply);
      OpenRecordFileAtPath(request.Name, request.FileNumber, RecordLength, request.Access,
                           request.Deny);
      return;
    case PeerAction::Read:
      reply.Bytes.assign(RecordLength, '\0');
      ReadRecord(request.FileNumber, request.Record, reply.Bytes);
      return;
    case PeerAction::Write:
      WriteRecord(request.FileNumber, request.Record, request.Bytes);
      return;
    case PeerAction::Lock:
      LockRecord(request.FileNumber, request.Record);
      return;
    case PeerAction::Unlock:
      UnlockRecord(request.FileNumber, request.Record);
      return;
    case PeerAction::Close:
      CloseRecordFile(request.FileNumber);
      return;
    case PeerAction::CloseAll:
      CloseAllFiles();
      return;
    case PeerAction::Probe:
      reply.Installed = SharingSupportInstalled();
      return;
    case PeerAction::BecomeOrdinaryUser:
      // Changes the ids Linux uses for file access, not the real or effective ones, and lasts for
      // the later requests.
      setfsgid(OrdinaryUser);
      setfsuid(OrdinaryUser);
      return;
    case PeerAction::Sleep:
      // Record holds milliseconds here: 250 is a quarter of a second.
      std::this_thread::sleep_for(std::chrono::milliseconds(request.Record));
      return;
    case PeerAction::Crash:
      Crash();
    case PeerAction::KillCopy:
    case PeerAction::EndCopy:
    case PeerAction::MakeIfMissing:
      if (folder < 0) break;
      reply.Installed = MakeInFolder(folder, request.Name);
      return;
    case PeerAction::ReadToken:
      if (folder < 0) break;
      ReadToken(folder, request.Name, reply);
      return;
    case PeerAction::ServerState:
      break;
  }
  // Reached by a break: ServerState, or a token request without a folder.
  reply.Error = PeerRefused;
}

}  // namespace

void ServePeerRequests(int requests, int replies, int folder) {
  PeerRequest request;
  std::string problem;
  // With no bound given, the wait for a request has no time limit; an ended and a malformed input
  // both stop the loop.
  while (ReceiveRequest(requests, request, problem) == RequestAnswer::Read) {
    PeerReply reply;
    const auto start = Clock::now();
    try {
      CallFileService(request, folder, reply);
    } catch (const RunError& error) {
      reply.Error = error.Number;
      // A failed Read has already filled Bytes with a blank record, which must not go out as data.
      reply.Bytes.clear();
    }
    reply.Microseconds = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    if (!SendReply(replies, reply)) break;
  }
  // _exit runs no destructors or exit handlers, which this forked process inherited from the
  // checker, so the files are closed by hand first.
  CloseAllFiles();
  _exit(0);
}

}  // namespace sharelock::peer
