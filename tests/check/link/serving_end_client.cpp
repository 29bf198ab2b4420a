/*
 * Runs a serving end as a child process, its standard input and output on pipes and its standard
 * error in a memory file. The constructor forks it and trades greetings; after that Ask writes a
 * request and returns whatever frame Next reads, while Send puts raw bytes on the same pipe. A
 * frame left unread is therefore taken for the answer to the next Ask. Finish reaps the child, and
 * the destructor calls it if the caller has not.
 */
#include "tests/check/link/serving_end_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using namespace sharelock::peer;
using namespace sharelock::files;

ServingEndClient::ServingEndClient(const std::string& folder) {
  int toServe[2];
  int fromServe[2];
  err_ = memfd_create("serving-end-err", MFD_CLOEXEC);
  if (pipe2(toServe, O_CLOEXEC) != 0 || pipe2(fromServe, O_CLOEXEC) != 0 || err_ < 0) {
    std::abort();
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toServe[0], STDIN_FILENO);
    dup2(fromServe[1], STDOUT_FILENO);
    dup2(err_, STDERR_FILENO);
    // dup2 leaves 0 to 2 without close-on-exec, so they live through the exec; whatever else the
    // test had open goes here.
    close_range(3, ~0U, 0);
    execl(CHECKER_PATH, CHECKER_PATH, "--serve", folder.c_str(), nullptr);
    _exit(127);
  }
  close(toServe[0]);
  close(fromServe[1]);
  input_ = toServe[1];
  output_ = fromServe[0];
  Greeting ours;
  Greeting theirs;
  greeted_ = SendGreeting(input_, ours) &&
             ReceiveGreeting(output_, theirs, 10000) == GreetingAnswer::Read &&
             theirs.Role == WireRole::ServingEnd && theirs.Folder == folder &&
             theirs.Problem.empty();
}

ServingEndClient::~ServingEndClient() {
  if (pid_ != 0) Finish();
  close(output_);
  close(err_);
}

PeerReply ServingEndClient::Ask(const PeerRequest& request) {
  if (!SendRequest(input_, request)) {
    PeerReply reply;
    reply.Error = PeerLost;
    return reply;
  }
  return Next();
}

PeerReply ServingEndClient::Next() {
  PeerReply reply;
  bool slow = false;
  if (!ReceiveReply(output_, reply, 10000, slow)) {
    reply = PeerReply{};
    reply.Error = PeerLost;
  }
  return reply;
}

bool ServingEndClient::Send(const std::string& bytes) {
  return write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

int ServingEndClient::Finish(bool keepInput) {
  if (!keepInput && input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Tells the destructor that the child is already reaped.
  pid_ = 0;
  if (input_ >= 0) close(input_);
  input_ = -1;
  // A child killed by SIGKILL (9) gives 137; one whose exec failed gives 127.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void ServingEndClient::Signal(int signal) const { kill(pid_, signal); }

std::string ServingEndClient::Err() const {
  std::string text;
  char buffer[4096];
  // The child writes through the same file offset, so pread keeps its own and never moves the
  // place where the next line lands.
  for (off_t at = 0;;) {
    const ssize_t n = pread(err_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

PeerRequest Request(PeerAction action, int copy, const std::string& name, int fileNumber) {
  PeerRequest request;
  request.Action = action;
  request.Copy = static_cast<std::uint8_t>(copy);
  request.Name = name;
  request.FileNumber = fileNumber;
  request.Record = 1;
  request.Deny = FileDeny::None;
  if (action == PeerAction::Write) request.Bytes = std::string(RecordLength, 'X');
  return request;
}
