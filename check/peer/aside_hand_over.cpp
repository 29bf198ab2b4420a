/*
 * Runs a job's call in a forked process joined to this one by a socket pair, and settles between
 * the two who keeps what the call made. The child sends its answer, then waits for one byte back:
 * the byte means taken, and a closed socket makes it run the job's undo. The parent polls in
 * slices, so it can give up while the child is still held in its call. UnderWay and UnderWaySocket
 * carry the child's pid and socket to EndAsideCall, which may interrupt the parent.
 */
#include "check/peer/aside_hand_over.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "check/peer/ending_signals.h"
#include "check/peer/peer_process.h"
#include "check/peer/server_watch.h"

namespace sharelock::peer {

namespace {

constexpr int SliceMilliseconds = 100;

// The call under way, where a signal handler finds it.
volatile sig_atomic_t UnderWay = 0;
// Means something only while UnderWay is not 0, which EndAsideCall tests first.
volatile sig_atomic_t UnderWaySocket = -1;
// Bytes a first look answers with: a problem line, numbers, a path.
constexpr std::size_t MaxAnswerBytes = 16384;

// The size goes ahead of the bytes, so even an empty answer has data for the descriptor to travel
// with. A partial send counts as failure, and the caller then undoes the job.
bool SendAnswer(int socket, const std::string& bytes, int descriptor) {
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
  iovec parts[2] = {{const_cast<std::uint32_t*>(&size), sizeof size},
                    {const_cast<char*>(bytes.data()), bytes.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (descriptor >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
  }
  ssize_t sent;
  do sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof size + bytes.size());
}

[[noreturn]] void Answer(const AsideJob& job, int socket, const sigset_t& previousMask) {
  // Ignored before the mask is put back, so a signal that arrived since the fork is dropped
  // instead of running the inherited handler.
  for (int signal : EndingSignals) std::signal(signal, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  KeepOnlyDescriptors({socket});
  std::string bytes;
  int descriptor = -1;
  job.Call(bytes, descriptor);
  char taken = 0;
  ssize_t got = 0;
  if (SendAnswer(socket, bytes, descriptor)) {
    // Blocks until the parent decides: 1 is its byte, 0 the closed socket of a parent that gave
    // up, refused or ended.
    do got = read(socket, &taken, 1);
    while (got < 0 && errno == EINTR);
  }
  if (got != 1 && job.Undo != nullptr) job.Undo();
  _exit(0);
}

// The answer, whole, with the descriptor it brought; false when the
// process ended without one.
bool ReceiveAnswer(int socket, std::string& bytes, int& descriptor) {
  std::uint32_t size = 0;
  iovec part{&size, sizeof size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
  while (got < 0 && errno == EINTR);
  // Taken out before the size is judged, so that the caller can close the descriptor even when the
  // answer is rejected.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
    }
  }
  if (got != sizeof size || size > MaxAnswerBytes) return false;
  bytes.assign(size, '\0');
  // A stream may deliver in pieces: 300 bytes can come as 200 and then 100. An end before the last
  // one fails the answer.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(socket, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// With no process or socket to be had: made here, as without a watch.
HandedOver CallHere(const AsideJob& job) {
  HandedOver handed;
  const sigset_t previousMask = BlockEndingSignals();
  job.Call(handed.Bytes, handed.Descriptor);
  handed.Answered = true;
  if (job.Take != nullptr && !job.Take(handed.Bytes, handed.Descriptor) && job.Undo != nullptr) {
    job.Undo();
  }
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  return handed;
}

}  // namespace

HandedOver CallAsideHandingOver(const AsideJob& job, double boundSeconds, double longestSeconds) {
  HandedOver handed;
  const auto started = std::chrono::steady_clock::now();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return CallHere(job);
  const sigset_t previousMask = BlockEndingSignals();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    Answer(job, pair[1], previousMask);
  }
  // With this copy closed, the child's end of the socket closes when the child ends, and the poll
  // below wakes.
  close(pair[1]);
  if (pid < 0) {
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    close(pair[0]);
    return CallHere(job);
  }
  UnderWaySocket = pair[0];
  UnderWay = pid;
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  for (;;) {
    pollfd ready{pair[0], POLLIN, 0};
    const int got = poll(&ready, 1, SliceMilliseconds);
    if (got > 0 || (got < 0 && errno != EINTR)) break;
    const std::time_t since = ServerSilentSince();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    // The silence counts from its own start: with a bound of 5 seconds and a server silent for 3
    // already, the wait lasts about 2 more. With no silence and no longest time, it goes on until
    // the child answers or ends.
    if ((since != 0 && std::difftime(std::time(nullptr), since) >= boundSeconds) ||
        (longestSeconds > 0 && spent.count() >= longestSeconds)) {
      // Left to the kernel; it finds its answer untaken.
      const sigset_t heldMask = BlockEndingSignals();
      UnderWay = 0;
      close(pair[0]);
      sigprocmask(SIG_SETMASK, &heldMask, nullptr);
      handed.ServerSilentSince = since;
      return handed;
    }
  }
  // Held from here past the byte: a handler closing the socket between Take and the write would
  // have the child undo what was just taken.
  const sigset_t heldMask = BlockEndingSignals();
  handed.Answered = ReceiveAnswer(pair[0], handed.Bytes, handed.Descriptor);
  // When Take refuses, Answered stays true and only the descriptor is given up.
  if (handed.Answered && (job.Take == nullptr || job.Take(handed.Bytes, handed.Descriptor))) {
    // What it made is this process's now: it ends without undoing it.
    const char taken = 1;
    [[maybe_unused]] const ssize_t told = write(pair[0], &taken, 1);
  } else if (handed.Descriptor >= 0) {
    // Not taken: undone there.
    close(handed.Descriptor);
    handed.Descriptor = -1;
  }
  close(pair[0]);
  UnderWaySocket = -1;
  // Under way until reaped: a signal held meanwhile comes in at the unmask,
  // and its handler must reap the process, not leave it behind.
  sigprocmask(SIG_SETMASK, &heldMask, nullptr);
  waitpid(pid, nullptr, 0);
  UnderWay = 0;
  return handed;
}

// Clearing UnderWay first makes a second call do nothing. Closing the socket is what tells the
// child; the wait is at most about two seconds.
void EndAsideCall() {
  const pid_t pid = UnderWay;
  if (pid == 0) return;
  UnderWay = 0;
  if (UnderWaySocket >= 0) close(UnderWaySocket);
  if (ServerSilentSince() == 0) AwaitChildEnd(pid, 2000000);
}

}  // namespace sharelock::peer
