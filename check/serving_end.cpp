/*
 * Answers a checker's requests about one folder over standard input and output, one reply per
 * request and in order. After the greetings, ServeFolder hands each request to Carry, which
 * refuses it, reads a token itself, ends a copy, or lets Forward pass it to a copy's process.
 * Served holds the copies' slots for the whole session, and a slot gets its process on the first
 * request forwarded to it. Signal handling is armed before any copy can start, so that an ending
 * signal takes the copies along.
 */
#include "check/serving_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "check/ending_signals.h"
#include "check/greeting.h"
#include "check/peer_link.h"
#include "check/peer_process.h"
#include "check/scratch_file.h"
#include "check/surroundings.h"
#include "platform/files/error_numbers.h"

namespace {

constexpr int ServedCopies = 8;
constexpr std::size_t TokenBytes = 64;

// Leaves by _exit, which runs no destructors or exit handlers, so the copies are ended explicitly
// first. SIGTERM, 15, gives status 143.
void EndAtOnce(int signal) {
  EndLivePeers();
  _exit(128 + signal);
}

void ArmEnding() {
  struct sigaction action {};
  action.sa_handler = EndAtOnce;
  sigemptyset(&action.sa_mask);
  // Blocks the other ending signals while the handler runs, so a second one cannot interrupt it
  // halfway.
  for (int signal : EndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : EndingSignals) sigaction(signal, &action, nullptr);
  // A write to a closed pipe then fails with EPIPE instead of killing the process, so ServeFolder
  // can still end its copies.
  std::signal(SIGPIPE, SIG_IGN);
}

std::string FolderProblem(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  return S_ISDIR(info.st_mode) ? "" : "not a folder";
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

PeerReply Refused() {
  PeerReply reply;
  reply.Error = PeerRefused;
  return reply;
}

PeerReply ReadToken(const std::string& path) {
  PeerReply reply;
  // O_NONBLOCK keeps the open from hanging if the name is a FIFO with no writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reply.Error = errno == ENOENT ? PathNotFound : PathFileAccessError;
    return reply;
  }
  reply.Bytes.assign(TokenBytes, '\0');
  const ssize_t got = pread(fd, reply.Bytes.data(), reply.Bytes.size(), 0);
  close(fd);
  // A failed read returns -1, which must become 0 before the cast or the size would be huge.
  reply.Bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return reply;
}

struct Served {
  std::string Folder;
  std::array<Peer, ServedCopies> Copies;
};

PeerReply Forward(Served& served, PeerRequest request) {
  Peer& copy = served.Copies[request.Copy];
  if (copy.Pid == 0) copy = StartPeer();
  if (copy.Pid == 0) {
    PeerReply reply;
    reply.Error = PeerNotStarted;
    reply.Bytes = NoPeerProcess(copy.Refusal);
    return reply;
  }
  request.Copy = 0;
  return AskPeer(copy, request);
}

// Only the checker's scratch files directly inside the folder, by name: no
// path, no typed name, nothing that changes who the copies are.
PeerReply Carry(Served& served, PeerRequest request) {
  // Has to come before the array is indexed: slot 7 is the last, and 8 is refused.
  if (request.Copy >= ServedCopies) return Refused();
  Peer& copy = served.Copies[request.Copy];
  switch (request.Action) {
    case PeerAction::OpenPath:
    case PeerAction::ReadToken:
      if (!IsScratchFileName(request.Name)) return Refused();
      request.Name = InFolder(served.Folder, request.Name);
      if (request.Action == PeerAction::ReadToken) return ReadToken(request.Name);
      return Forward(served, std::move(request));
    case PeerAction::Read:
    case PeerAction::Write:
    case PeerAction::Lock:
    case PeerAction::Unlock:
    case PeerAction::Close:
    case PeerAction::CloseAll:
    case PeerAction::Probe:
    case PeerAction::Crash:
      return Forward(served, std::move(request));
    case PeerAction::KillCopy:
      KillPeer(copy);
      return {};
    case PeerAction::EndCopy:
      EndPeer(copy);
      return {};
    case PeerAction::Open:
    case PeerAction::BecomeOrdinaryUser:
    case PeerAction::Sleep:
      break;
  }
  return Refused();
}

}  // namespace

int ServeFolder(const std::string& folder) {
  ArmEnding();
  Greeting theirs;
  const GreetingAnswer answer = ReceiveGreeting(STDIN_FILENO, theirs, LinkAnswerSeconds * 1000);
  const Greeting ours = LocalGreeting(WireRole::ServingEnd, folder, FolderProblem(folder));
  if (answer == GreetingAnswer::OtherVersion) {
    SendGreeting(STDOUT_FILENO, ours);
    std::cerr << "sharelock-check --serve: the checker speaks protocol version "
              << theirs.ProtocolVersion << ", this serving end version " << WireProtocolVersion
              << "\n";
    return 2;
  }
  if (answer != GreetingAnswer::Read || theirs.Role != WireRole::Checker) {
    std::cerr << "sharelock-check --serve: standard input is not a checker's link\n";
    return 2;
  }
  // A folder problem is sent before giving up, so that the checker can be told the reason.
  if (!SendGreeting(STDOUT_FILENO, ours) || !ours.Problem.empty()) return 2;

  Served served;
  served.Folder = folder;
  PeerRequest request;
  while (ReceiveRequest(STDIN_FILENO, request)) {
    if (!SendReply(STDOUT_FILENO, Carry(served, request))) break;
  }
  for (Peer& copy : served.Copies) EndPeer(copy);
  return 0;
}
