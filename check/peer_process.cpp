#include "check/peer_process.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "check/ending_signals.h"
#include "check/peer_service.h"
#include "check/peer_wire.h"

namespace {

// Running peers, for the signal handler: plain slots it may read safely.
constexpr int MaxLivePeers = 40;
volatile sig_atomic_t LivePids[MaxLivePeers];

int Started = 0;

}  // namespace

void RememberChild(pid_t pid) {
  for (auto& slot : LivePids) {
    if (slot == 0) {
      slot = pid;
      return;
    }
  }
}

void ForgetChild(pid_t pid) {
  for (auto& slot : LivePids) {
    if (slot == pid) slot = 0;
  }
}

bool AwaitChildEnd(pid_t pid, long boundMicroseconds) {
  constexpr long PollMicroseconds = 100;
  const timespec pause{0, PollMicroseconds * 1000};
  for (long waited = 0; waited < boundMicroseconds; waited += PollMicroseconds) {
    const pid_t ended = waitpid(pid, nullptr, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return true;
    nanosleep(&pause, nullptr);
  }
  return false;
}

namespace {

// A killed process is normally gone at once; one stuck in the kernel on a
// dead network mount may never be, and must not hang the checker. Safe
// inside a signal handler.
bool AwaitEnd(pid_t pid) { return AwaitChildEnd(pid, 2000000); }

void Reap(Peer& peer) {
  if (peer.Pid == 0) return;
  AwaitEnd(peer.Pid);
  ForgetChild(peer.Pid);
  peer.Pid = 0;
  if (peer.Requests >= 0) close(peer.Requests);
  if (peer.Replies >= 0) close(peer.Replies);
  peer.Requests = peer.Replies = -1;
}

// The descriptors a new peer keeps (its pipes' ends, its folder); every
// other one it inherited (the pipes of the other peers among them) goes, so
// that a closed pipe reaches its peer.
void KeepOnly(std::array<int, 3> kept) {
  std::sort(kept.begin(), kept.end());
  unsigned next = 3;
  for (int fd : kept) {
    if (fd < static_cast<int>(next)) continue;
    if (static_cast<unsigned>(fd) > next) close_range(next, static_cast<unsigned>(fd - 1), 0);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_range(next, ~0U, 0);
}

// Asks a peer to end once the system call it is in returns. A peer killed
// outright in the middle of an open on an SMB mount can leave that open at
// the server for as long as the machine's session lasts (seen with Linux
// 6.1), and a removed file's name with it.
constexpr int EndAfterCallSignal = SIGUSR1;

void EndAfterCall(int) { _exit(0); }

// In the new peer: the checker alone answers Ctrl+C and termination (it ends
// the peers), and a peer whose checker is gone goes too.
void BecomePeer(pid_t checker, const sigset_t& previousMask) {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(EndAfterCallSignal, EndAfterCall);
  prctl(PR_SET_PDEATHSIG, EndAfterCallSignal);
  if (getppid() != checker) _exit(0);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

}  // namespace

Peer StartPeer(int folder) {
  // A request to a peer that has died must answer PeerLost, not end the
  // asking process.
  std::signal(SIGPIPE, SIG_IGN);
  Peer peer;
  int requests[2];
  int replies[2];
  if (pipe(requests) != 0) {
    peer.Refusal = errno;
    return peer;
  }
  if (pipe(replies) != 0) {
    peer.Refusal = errno;
    close(requests[0]);
    close(requests[1]);
    return peer;
  }
  const sigset_t previousMask = BlockEndingSignals();
  const pid_t checker = getpid();
  std::fflush(nullptr);
  const pid_t pid = fork();
  const int forkError = errno;
  if (pid == 0) {
    BecomePeer(checker, previousMask);
    KeepOnly({requests[0], replies[1], folder});
    ServePeerRequests(requests[0], replies[1], folder);
  }
  if (pid > 0) {
    RememberChild(pid);
    ++Started;
  }
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  close(requests[0]);
  close(replies[1]);
  if (pid < 0) {
    close(requests[1]);
    close(replies[0]);
    peer.Refusal = forkError;
    return peer;
  }
  peer.Pid = pid;
  peer.Requests = requests[1];
  peer.Replies = replies[0];
  return peer;
}

PeerReply AskPeer(Peer& peer, const PeerRequest& request, int timeoutMilliseconds) {
  PeerReply reply;
  reply.Error = PeerLost;
  if (peer.Pid == 0) return reply;
  bool slow = false;
  if (SendRequest(peer.Requests, request) &&
      ReceiveReply(peer.Replies, reply, timeoutMilliseconds, slow)) {
    return reply;
  }
  KillPeer(peer);
  reply = PeerReply{};
  reply.Error = slow ? PeerSlow : PeerLost;
  return reply;
}

void KillPeer(Peer& peer) {
  if (peer.Pid == 0) return;
  kill(peer.Pid, SIGKILL);
  Reap(peer);
}

void EndPeer(Peer& peer) {
  if (peer.Pid == 0) return;
  close(peer.Requests);
  peer.Requests = -1;
  // It closes its files and ends; its end of the reply pipe closing says so.
  pollfd ending{peer.Replies, POLLIN, 0};
  const int ready = poll(&ending, 1, PeerAnswerSeconds * 1000);
  if (ready <= 0) kill(peer.Pid, SIGKILL);
  Reap(peer);
}

int PeersStarted() { return Started; }

void EndLivePeers() {
  for (auto& slot : LivePids) {
    if (slot != 0) kill(slot, EndAfterCallSignal);
  }
  // One stuck in a call that does not return is killed outright.
  for (auto& slot : LivePids) {
    if (slot == 0) continue;
    if (!AwaitEnd(slot)) {
      kill(slot, SIGKILL);
      AwaitEnd(slot);
    }
    slot = 0;
  }
}
