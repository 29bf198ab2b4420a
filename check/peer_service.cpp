/*
 * Serves one peer: each request read from the request pipe is carried out by a file-service call,
 * and its result goes back on the reply pipe before the next request is read. Opens, locks and
 * user ids live in this process, so a request acts on whatever earlier ones left behind. An error
 * raised as RunError becomes a number in the reply and the loop goes on.
 */
#include "check/peer_service.h"

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "check/peer_wire.h"
#include "core/program_state.h"
#include "platform/run_error.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t OrdinaryUser = 65534;  // nobody, nogroup

// Dies the way a crashing copy does, without leaving a core file behind.
[[noreturn]] void Crash() {
  // A core size limit of zero applies to this process only; abort then ends it by signal, with no
  // destructors or exit handlers run.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::abort();
}

void Carry(const PeerRequest& request, PeerReply& reply) {
  switch (request.Action) {
    case PeerAction::Open:
      OpenRecordFile(request.Name, request.FileNumber, RecordLength, request.Access, request.Deny);
      return;
    case PeerAction::OpenPath:
      OpenRecordFileAtPath(request.Name, request.FileNumber, RecordLength, request.Access,
                           request.Deny);
      return;
    case PeerAction::Read:
      // ReadRecord is handed a buffer already RecordLength bytes long, filled with zeros.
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
      // These ids govern file access alone, and leaving root's also drops the capabilities that
      // bypass file permissions. Files already open stay usable.
      setfsgid(OrdinaryUser);
      setfsuid(OrdinaryUser);
      return;
    case PeerAction::Sleep:
      std::this_thread::sleep_for(std::chrono::milliseconds(request.Record));
      return;
    case PeerAction::Crash:
      // Crash never returns, so control cannot run on into the cases below.
      Crash();
    case PeerAction::KillCopy:
    case PeerAction::EndCopy:
    case PeerAction::ReadToken:
      break;
  }
  // Reached only by actions that break out of the switch or match no case; every action carried
  // out returns first.
  reply.Error = PeerRefused;
}

}  // namespace

void ServePeerRequests(int requests, int replies) {
  PeerRequest request;
  while (ReceiveRequest(requests, request)) {
    PeerReply reply;
    const auto start = Clock::now();
    try {
      Carry(request, reply);
    } catch (const RunError& error) {
      reply.Error = error.Number;
      // A read that fails midway would otherwise send its zero-filled buffer as if it were a
      // record.
      reply.Bytes.clear();
    }
    reply.Microseconds = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    if (!SendReply(replies, reply)) break;
  }
  CloseAllFiles();
  // Skips exit handlers and stdio flushing, which is why the files are closed explicitly just
  // before.
  _exit(0);
}
