#include "check/peer/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "check/peer/ending_signals.h"
#include "check/peer/peer_service.h"
#include "check/peer/peer_wire.h"
#include "check/peer/server_watch.h"

namespace sharelock::peer {

namespace {

// Running peers, for the signal handler: plain slots it may read safely.
constexpr int MaxLivePeers = 40;
volatile sig_atomic_t LivePids[MaxLivePeers];

int Started = 0;

// Peers killed while stuck in a call to a file server that does not answer:
// they end when the kernel lets them, and are reaped then.
volatile sig_atomic_t StuckPids[MaxLivePeers];

void RememberStuck(pid_t pid) {
  for (auto& slot : StuckPids) {
    if (slot == 0) {
      slot = pid;
      return;
    }
  }
}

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

// Waiting for a killed process is pointless while the server it waits for
// is silent: it is left to end when the kernel lets it. True when it ended.
bool Reap(Peer& peer) {
  if (peer.Pid == 0) return true;
  const bool ended = ServerSilentSince() == 0 && AwaitEnd(peer.Pid);
  if (!ended) RememberStuck(peer.Pid);
  ForgetChild(peer.Pid);
  peer.Pid = 0;
  if (peer.Requests >= 0) close(peer.Requests);
  if (peer.Replies >= 0) close(peer.Replies);
  peer.Requests = peer.Replies = -1;
  return ended;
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
    // Its pipes' ends and its folder: every other descriptor (the pipes of
    // the other peers among them) goes, so that a closed pipe reaches its
    // peer.
    KeepOnlyDescriptors({requests[0], replies[1], folder});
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

Awaited AwaitReadable(int fd, int timeoutMilliseconds, std::time_t* silentSince) {
  constexpr int SliceMilliseconds = 100;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd ready{fd, POLLIN, 0};
    const int got = poll(&ready, 1, static_cast<int>(std::clamp<long>(left, 0, SliceMilliseconds)));
    if (got > 0 || (got < 0 && errno != EINTR)) return Awaited::Readable;
    // Read once: the watch may see the server answer again a moment later.
    if (const std::time_t since = ServerSilentSince(); since != 0) {
      if (silentSince != nullptr) *silentSince = since;
      return Awaited::ServerSilent;
    }
    if (left <= 0) return Awaited::Slow;
  }
}

PeerReply ServerSilentReply(std::time_t since) {
  PeerReply reply;
  reply.Error = PeerServerSilent;
  reply.Bytes = std::to_string(since);
  return reply;
}

PeerReply AskPeer(Peer& peer, const PeerRequest& request, int timeoutMilliseconds) {
  PeerReply reply;
  reply.Error = PeerLost;
  if (peer.Pid == 0) return reply;
  bool slow = false;
  std::time_t silentSince = 0;
  if (SendRequest(peer.Requests, request)) {
    switch (AwaitReadable(peer.Replies, timeoutMilliseconds, &silentSince)) {
      case Awaited::ServerSilent:
        KillPeer(peer);
        return ServerSilentReply(silentSince);
      case Awaited::Slow:
        slow = true;
        break;
      case Awaited::Readable:
        if (ReceiveReply(peer.Replies, reply, timeoutMilliseconds, slow)) return reply;
        break;
    }
  }
  const bool ended = KillPeer(peer);
  reply = PeerReply{};
  reply.Error = slow ? PeerSlow : PeerLost;
  if (ended) reply.Bytes = PeerProcessEnded;
  return reply;
}

bool KillPeer(Peer& peer) {
  if (peer.Pid == 0) return true;
  kill(peer.Pid, SIGKILL);
  return Reap(peer);
}

void EndPeer(Peer& peer) {
  if (peer.Pid == 0) return;
  close(peer.Requests);
  peer.Requests = -1;
  // It closes its files and ends; its end of the reply pipe closing says so.
  if (AwaitReadable(peer.Replies, PeerAnswerSeconds * 1000) != Awaited::Readable) {
    kill(peer.Pid, SIGKILL);
  }
  Reap(peer);
}

int PeersStarted() { return Started; }

namespace {

// The descriptors of `kept` that are open ones, in order.
struct KeptSet {
  std::array<int, 8> Fds{};
  std::size_t Count = 0;
  bool Has(int fd) const {
    return std::binary_search(Fds.begin(), Fds.begin() + static_cast<std::ptrdiff_t>(Count), fd);
  }
};

KeptSet Sorted(std::initializer_list<int> kept) {
  KeptSet set;
  for (int fd : kept) {
    if (fd >= 0 && set.Count < set.Fds.size()) set.Fds[set.Count++] = fd;
  }
  std::sort(set.Fds.begin(), set.Fds.begin() + static_cast<std::ptrdiff_t>(set.Count));
  return set;
}

void StandardStreamsToNothing(const KeptSet& kept) {
  // On /dev/null rather than closed: a file opened later never gets 0, 1
  // or 2, where a stray write to standard error would land in it.
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int standard = 0; standard <= 2; ++standard) {
    if (kept.Has(standard) || standard == nothing) continue;
    if (nothing < 0 || dup2(nothing, standard) < 0) close(standard);
  }
  if (nothing > 2) close(nothing);
}

}  // namespace

void LetGoOfRunOutput(std::initializer_list<int> kept) { StandardStreamsToNothing(Sorted(kept)); }

void KeepOnlyDescriptors(std::initializer_list<int> kept) {
  const KeptSet set = Sorted(kept);
  StandardStreamsToNothing(set);
  unsigned next = 3;
  for (std::size_t n = 0; n < set.Count; ++n) {
    const auto fd = static_cast<unsigned>(set.Fds[n]);
    if (fd < next) continue;
    if (fd > next) close_range(next, fd - 1, 0);
    next = fd + 1;
  }
  close_range(next, ~0U, 0);
}

bool InDetachedProcess(int keep) {
  const pid_t child = fork();
  if (child > 0) waitpid(child, nullptr, 0);
  if (child != 0) return false;
  for (int signal : EndingSignals) std::signal(signal, SIG_IGN);
  if (fork() != 0) _exit(0);
  // No terminal's signals.
  setsid();
  KeepOnlyDescriptors({keep});
  return true;
}

AsideAnswer CallAside(int (*call)()) {
  int result[2];
  if (pipe2(result, O_CLOEXEC) != 0) return {call()};
  const sigset_t previousMask = BlockEndingSignals();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (int signal : EndingSignals) std::signal(signal, SIG_IGN);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    // The call reaches the scratch file through this process's descriptors:
    // only the run's output goes.
    LetGoOfRunOutput({result[1]});
    const int answer = call();
    _exit(write(result[1], &answer, sizeof answer) == sizeof answer ? 0 : 1);
  }
  // Ended and reaped with the peers, should this run be interrupted.
  if (pid > 0) RememberChild(pid);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  close(result[1]);
  if (pid < 0) {
    close(result[0]);
    return {call()};
  }
  AsideAnswer answer;
  constexpr int NoBound = 1 << 30;
  if (AwaitReadable(result[0], NoBound, &answer.ServerSilentSince) == Awaited::ServerSilent) {
    kill(pid, SIGKILL);
    ForgetChild(pid);
    RememberStuck(pid);
  } else if (read(result[0], &answer.Result, sizeof answer.Result) != sizeof answer.Result) {
    answer.Result = EIO;
  }
  close(result[0]);
  if (answer.ServerSilentSince == 0) {
    waitpid(pid, nullptr, 0);
    ForgetChild(pid);
  }
  return answer;
}

bool EndLivePeers() {
  const bool silent = ServerSilentSince() != 0;
  bool ended = true;
  for (auto& slot : LivePids) {
    if (slot != 0) kill(slot, silent ? SIGKILL : EndAfterCallSignal);
  }
  // One stuck in a call that does not return is killed outright; while the
  // server is silent none is waited for.
  for (auto& slot : LivePids) {
    if (slot == 0) continue;
    if (silent) {
      ended = false;
    } else if (!AwaitEnd(slot)) {
      kill(slot, SIGKILL);
      ended = AwaitEnd(slot) && ended;
    }
    slot = 0;
  }
  return ended;
}

int StuckPeers() {
  int stuck = 0;
  for (auto& slot : StuckPids) {
    if (slot == 0) continue;
    const pid_t ended = waitpid(slot, nullptr, WNOHANG);
    if (ended == slot || (ended < 0 && errno == ECHILD)) {
      slot = 0;
    } else {
      ++stuck;
    }
  }
  return stuck;
}

}  // namespace sharelock::peer
