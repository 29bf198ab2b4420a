/*
 * Runs the peer command as a child shell with a pipe to its input and one from its output, and
 * exchanges greetings, requests and replies over them. OpenLink comes first, then
 * ConfirmSameFolder and AskThroughLink, and CloseLink last. They share the PeerLink: Pid tells
 * whether there is a child to end, and Broken, once set, stops further requests and makes
 * CloseLink skip its patient wait.
 */
#include "check/link/peer_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "check/peer/ending_signals.h"
#include "check/peer/peer_process.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

constexpr int LinkAnswerMilliseconds = LinkAnswerSeconds * 1000;

// Time for a serving end to close its copies' files once its input ends.
constexpr long EndingMicroseconds = 5000000;

// Runs in the forked child and never returns: it becomes the shell, or exits with 127, the shell's
// own status for a command not found, if that fails.
[[noreturn]] void RunCommand(const std::string& command, int input, int output,
                             const sigset_t& previousMask) {
  // The pipes were opened close-on-exec, but dup2 clears that flag on the new descriptors, so
  // these two survive the exec.
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  close_range(3, ~0U, 0);
  // Handlers go back to their defaults before the mask is lifted; otherwise a pending signal would
  // run this program's handler inside the child. An ignored SIGPIPE would also outlast the exec.
  for (int signal : EndingSignals) std::signal(signal, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

bool StartCommand(PeerLink& link, std::string& problem) {
  // Writing to a command that has ended then fails with an error instead of killing this process.
  std::signal(SIGPIPE, SIG_IGN);
  int toPeer[2];
  int fromPeer[2];
  if (pipe2(toPeer, O_CLOEXEC) != 0) {
    problem = std::string("cannot start the peer command: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(fromPeer, O_CLOEXEC) != 0) {
    problem = std::string("cannot start the peer command: ") + std::strerror(errno);
    close(toPeer[0]);
    close(toPeer[1]);
    return false;
  }
  // Ending signals stay blocked from before the fork until the child is remembered, so none can be
  // handled while a child exists that is not yet recorded.
  const sigset_t previousMask = BlockEndingSignals();
  std::fflush(nullptr);
  const pid_t pid = fork();
  // Saved at once, because the calls before the message is built may change errno.
  const int forkError = errno;
  if (pid == 0) RunCommand(link.Command, toPeer[0], fromPeer[1], previousMask);
  if (pid > 0) RememberChild(pid);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  // The child's ends must be closed here: while this process held the write end of the replies, it
  // would never see their end of file.
  close(toPeer[0]);
  close(fromPeer[1]);
  if (pid < 0) {
    close(toPeer[1]);
    close(fromPeer[0]);
    problem = std::string("cannot start the peer command: ") + std::strerror(forkError);
    return false;
  }
  link.Pid = pid;
  link.Requests = toPeer[1];
  link.Replies = fromPeer[0];
  return true;
}

std::string Quoted(const std::string& command) { return "'" + command + "'"; }

// Returns an empty text when the link is usable. A greeting that was read still has to come from a
// serving end and carry no folder problem.
std::string GreetingProblem(GreetingAnswer answer, const PeerLink& link) {
  const std::string command = Quoted(link.Command);
  switch (answer) {
    case GreetingAnswer::Read:
      break;
    case GreetingAnswer::OtherVersion:
      return "the peer speaks protocol version " + std::to_string(link.Theirs.ProtocolVersion) +
             ", this checker version " + std::to_string(WireProtocolVersion) +
             ": run the same release of sharelock on both machines";
    case GreetingAnswer::Stranger:
      return "the peer command " + command + " does not answer as sharelock-check --serve";
    case GreetingAnswer::Gone:
      return "the peer command " + command + " ended without answering";
    case GreetingAnswer::Slow:
      return "the peer command " + command + " gave no answer within " +
             std::to_string(LinkAnswerSeconds) + " s";
  }
  // A command that merely echoes its input, such as cat, sends our own greeting back: it reads
  // well, but its role is not ServingEnd.
  if (link.Theirs.Role != WireRole::ServingEnd) {
    return "the peer command " + command + " does not answer as sharelock-check --serve";
  }
  if (!link.Theirs.Problem.empty()) {
    return "the peer cannot use its folder " + link.Theirs.Folder + ": " + link.Theirs.Problem;
  }
  return {};
}

// The command's shell and what it started (the ssh), deepest first: an
// ssh left behind would hold this run's output open, and its connection,
// until the other machine answers again.
void KillCommand(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  // Children go before their parent because they get another parent once it dies and could no
  // longer be found through this list.
  for (pid_t child = 0; list >> child;) KillCommand(child);
  kill(pid, SIGKILL);
}

}  // namespace

// When this returns false after the command was started, Pid is still set, so CloseLink is needed
// to end the child and close the pipes.
bool OpenLink(const std::string& command, const Greeting& ours, PeerLink& link,
              std::string& problem) {
  link.Command = command;
  if (!StartCommand(link, problem)) return false;
  // Stays Gone when our greeting cannot even be sent.
  GreetingAnswer answer = GreetingAnswer::Gone;
  if (SendGreeting(link.Requests, ours)) {
    answer =
        ReceiveGreeting(link.Replies, link.Theirs,
                        LinkAnswerMilliseconds + static_cast<int>(ours.SilentAfterMilliseconds));
  }
  problem = GreetingProblem(answer, link);
  return problem.empty();
}

bool ConfirmSameFolder(PeerLink& link, const std::string& scratchName, const std::string& token,
                       std::string& problem, std::time_t& serverSilentSince) {
  serverSilentSince = 0;
  PeerRequest request;
  request.Action = PeerAction::ReadToken;
  request.Name = scratchName;
  PeerReply reply;
  if (!AskThroughLink(link, request, reply)) {
    problem = LinkBrokeLine(link);
    return false;
  }
  if (reply.Error == 0 && reply.Bytes == token) return true;
  if (reply.Error == PeerServerSilent) {
    // For this error the reply's bytes hold the start of the silence as decimal seconds.
    serverSilentSince = static_cast<std::time_t>(std::atoll(reply.Bytes.c_str()));
    problem = "the file server of the peer's folder " + link.Theirs.Folder + " on " +
              link.Theirs.HostName + " stopped answering while it read the token";
    return false;
  }
  if (reply.Error == PeerRefused) {
    problem =
        "the serving end on " + link.Theirs.HostName + " refused to read the token: " + reply.Bytes;
    return false;
  }
  // The wire's own answers say what became of the copy, not of the file.
  if (reply.Error == PeerLost || reply.Error == PeerSlow || reply.Error == PeerNotStarted) {
    problem = "the serving end on " + link.Theirs.HostName + " could not read the token: " +
              (reply.Error == PeerLost ? "its copy died"
               : reply.Error == PeerSlow
                   ? "its copy gave no answer within " + std::to_string(PeerAnswerSeconds) + " s"
                   : "no copy could be started");
    return false;
  }
  const std::string theirs = "the peer's folder " + link.Theirs.Folder + " on " +
                             link.Theirs.HostName + " is not this folder: ";
  problem = theirs + (reply.Error == 0 ? "its " + scratchName + " holds other bytes"
                                       : "it has no file " + scratchName);
  return false;
}

// Both parts must match: PeerLost alone can also mean that a single copy died while the serving
// end goes on.
bool IsFarewell(const PeerReply& reply) {
  return reply.Error == PeerLost && reply.Bytes == ServingEndEnded;
}

// Replies are matched to requests by order alone. After a timeout a late reply could be taken for
// the next request's answer, so one failure marks the link broken for good.
bool AskThroughLink(PeerLink& link, const PeerRequest& request, PeerReply& reply) {
  if (link.Pid == 0 || link.Broken) return false;
  bool slow = false;
  link.Broken = !SendRequest(link.Requests, request) ||
                !ReceiveReply(link.Replies, reply, LinkAnswerMilliseconds, slow);
  // A farewell arrives as a well-formed reply, but nothing will answer after it.
  if (!link.Broken && IsFarewell(reply)) link.Broken = true;
  return !link.Broken;
}

std::string LinkBrokeLine(const PeerLink& link) {
  return "the link to the peer broke during the run (" + Quoted(link.Command) + ")";
}

// Does nothing when Pid is 0, so a second call is harmless.
void CloseLink(PeerLink& link) {
  if (link.Pid == 0) return;
  close(link.Requests);
  link.Requests = -1;
  // The serving end ends its copies and then its output, and the command
  // with it. A broken link is not waited for.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(EndingMicroseconds);
  pollfd ending{link.Replies, POLLIN, 0};
  // Reads and discards output until end of file, so that the command cannot block on a full pipe.
  // The time left is worked out anew each round, so steady output cannot stretch the 5 seconds.
  while (!link.Broken) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    char drained[256];
    if (left.count() <= 0 || poll(&ending, 1, static_cast<int>(left.count())) <= 0 ||
        read(link.Replies, drained, sizeof drained) <= 0) {
      break;
    }
  }
  // A broken link goes straight to the kill, as the first test skips the wait. Otherwise the shell
  // gets up to another 5 seconds to exit by itself.
  if (link.Broken || !AwaitChildEnd(link.Pid, EndingMicroseconds)) {
    KillCommand(link.Pid);
    AwaitChildEnd(link.Pid, EndingMicroseconds);
  }
  ForgetChild(link.Pid);
  close(link.Replies);
  link.Replies = -1;
  link.Pid = 0;
}

}  // namespace sharelock::check
