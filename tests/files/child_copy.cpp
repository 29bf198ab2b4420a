/*
 * Gives a test a second process that opens, locks and changes record files on command. Ask sends
 * one request down a pipe and blocks for the reply; in the forked child, Serve reads the fields in
 * the same order, Perform makes the call, and the error number and text go back. Requests and
 * replies strictly alternate, so the two ends stay in step. The child lives until its request pipe
 * ends or a signal kills it, and Reap then collects it. StartChild and ExitStatusOf are the
 * simpler form: one function run in a child, answered by its exit status.
 */
#include "tests/files/child_copy.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "platform/files/reserved_bytes.h"
#include "platform/run_error.h"

namespace {

constexpr int RecordLength = 50;
constexpr uid_t OrdinaryUser = 65534;

// One request as it crosses the pipe. Ask, Serve and this list must agree on the order and width
// of the fields, as nothing in the stream names them.
struct Request {
  char Operation = 0;
  std::int32_t Number = 0;
  std::int32_t FileNumber = 0;
  std::int32_t Access = 0;
  std::int32_t Deny = 0;
  std::string Text;
};

// A pipe may take fewer bytes than offered, so this goes on from where the last write ended.
// Length 0 succeeds without a call, which is how an empty text passes.
bool WriteAll(int descriptor, const void* data, std::size_t length) {
  const char* from = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t put = write(descriptor, from, length);
    if (put <= 0) return false;
    from += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

// A read of 0 bytes means the other end is closed; the false it causes is how each side learns
// that its partner is gone.
bool ReadAll(int descriptor, void* data, std::size_t length) {
  char* into = static_cast<char*>(data);
  while (length > 0) {
    const ssize_t got = read(descriptor, into, length);
    if (got <= 0) return false;
    into += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// Sends the value's bytes as they lie in memory, which works because both ends are the same
// program; the type must hold no pointers.
template <typename Value>
bool Put(int descriptor, const Value& value) {
  return WriteAll(descriptor, &value, sizeof value);
}

template <typename Value>
bool Get(int descriptor, Value& value) {
  return ReadAll(descriptor, &value, sizeof value);
}

// The length goes first, in four bytes, so "abc" travels as 7 bytes and a text may contain zero
// bytes.
bool PutText(int descriptor, const std::string& text) {
  return Put(descriptor, static_cast<std::uint32_t>(text.size())) &&
         WriteAll(descriptor, text.data(), text.size());
}

bool GetText(int descriptor, std::string& text) {
  std::uint32_t length = 0;
  if (!Get(descriptor, length)) return false;
  text.resize(length);
  return ReadAll(descriptor, text.data(), length);
}

// Returns 0 or a raw errno, not an error number as the record operations do. The lock belongs to
// the open file description, so the descriptor stays open and the lock lasts until the child ends.
// F_OFD_SETLK does not wait: a conflict is reported at once.
int HoldGateOf(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return errno;
  struct flock gate {};
  gate.l_type = F_WRLCK;
  gate.l_whence = SEEK_SET;
  gate.l_start = static_cast<off_t>(GateByte);
  gate.l_len = 1;
  return fcntl(descriptor, F_OFD_SETLK, &gate) == 0 ? 0 : errno;
}

[[noreturn]] void CrashNow() {
  // A core limit of zero keeps the abort from leaving a core file behind.
  const struct rlimit noCore {};
  setrlimit(RLIMIT_CORE, &noCore);
  std::abort();
}

// Gives 0 for success, the number of a RunError for a refusal and -1 for an unknown operation. Two
// letters differ: 'p' answers 1 or 0 as yes or no, and 'g' an errno.
int Perform(const Request& request, std::string& text) {
  try {
    switch (request.Operation) {
      case 'o':
        OpenRecordFile(request.Text, request.FileNumber, RecordLength,
                       static_cast<FileAccess>(request.Access),
                       static_cast<FileDeny>(request.Deny));
        return 0;
      case 'r':
        ReadRecord(request.FileNumber, request.Number, text);
        return 0;
      case 'w':
        WriteRecord(request.FileNumber, request.Number, request.Text);
        return 0;
      case 'l':
        LockRecord(request.FileNumber, request.Number);
        return 0;
      case 'u':
        UnlockRecord(request.FileNumber, request.Number);
        return 0;
      case 'c':
        CloseRecordFile(request.FileNumber);
        return 0;
      case 'p':
        return SharingSupportInstalled() ? 1 : 0;
      case 'g':
        return HoldGateOf(request.Text);
      case 'n':
        // Changes only the user that file access is checked against, and for the rest of the
        // child's life.
        setfsuid(OrdinaryUser);
        return 0;
      case 'x':
        CrashNow();
    }
  } catch (const RunError& error) {
    return error.Number;
  }
  return -1;
}

[[noreturn]] void Serve(int requests, int replies) {
  for (;;) {
    Request request;
    if (!Get(requests, request.Operation) || !Get(requests, request.Number) ||
        !Get(requests, request.FileNumber) || !Get(requests, request.Access) ||
        !Get(requests, request.Deny) || !GetText(requests, request.Text)) {
      // _exit skips the exit handlers and the buffered output inherited from the test process,
      // which would otherwise run or appear twice.
      _exit(0);
    }
    std::string text;
    const std::int32_t error = Perform(request, text);
    if (!Put(replies, error) || !PutText(replies, text)) _exit(0);
  }
}

}  // namespace

ChildCopy::ChildCopy() {
  // Writing to a dead child then fails with an error, which Ask turns into -1, instead of killing
  // the whole test process.
  std::signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // If the child kept its own copy of this write end, its read would never see the pipe end
    // after the parent closes.
    close(toChild[1]);
    close(fromChild[0]);
    // The fork copies the parent's open files too; the child has to start with none of them.
    CloseAllFiles();
    Serve(toChild[0], fromChild[1]);
  }
  close(toChild[0]);
  close(fromChild[1]);
  requests_ = toChild[1];
  replies_ = fromChild[0];
}

ChildCopy::~ChildCopy() {
  close(requests_);
  close(replies_);
  // After Reap the id is -1, and kill(-1) would signal every process this user may signal. SIGKILL
  // also ends a child that is stopped.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap();
  }
}

ChildCopy::Reply ChildCopy::Ask(char operation, std::int32_t number, std::int32_t fileNumber,
                                int access, int deny, const std::string& text) {
  Reply reply{-1, {}};
  const bool sent = Put(requests_, operation) && Put(requests_, number) &&
                    Put(requests_, fileNumber) && Put(requests_, std::int32_t{access}) &&
                    Put(requests_, std::int32_t{deny}) && PutText(requests_, text);
  std::int32_t error = -1;
  // The error is taken over only once the whole reply has arrived; a child that dies midway leaves
  // it at -1.
  if (sent && Get(replies_, error) && GetText(replies_, reply.Text)) reply.Error = error;
  return reply;
}

int ChildCopy::Open(const std::string& name, FileAccess access, FileDeny deny, int fileNumber) {
  return Ask('o', 0, fileNumber, static_cast<int>(access), static_cast<int>(deny), name).Error;
}

int ChildCopy::Read(std::int32_t record, std::string* bytes, int fileNumber) {
  Reply reply = Ask('r', record, fileNumber, 0, 0, {});
  // The caller's text is replaced even when the read is refused, so look at the returned number
  // first.
  if (bytes != nullptr) *bytes = reply.Text;
  return reply.Error;
}

int ChildCopy::Write(std::int32_t record, const std::string& bytes, int fileNumber) {
  return Ask('w', record, fileNumber, 0, 0, bytes).Error;
}

int ChildCopy::Lock(std::int32_t record, int fileNumber) {
  return Ask('l', record, fileNumber, 0, 0, {}).Error;
}

int ChildCopy::Unlock(std::int32_t record, int fileNumber) {
  return Ask('u', record, fileNumber, 0, 0, {}).Error;
}

int ChildCopy::Close(int fileNumber) { return Ask('c', 0, fileNumber, 0, 0, {}).Error; }

// Comparing with 1 makes a dead child's -1 count as no.
bool ChildCopy::SharingInstalled() { return Ask('p', 0, 0, 0, 0, {}).Error == 1; }

void ChildCopy::BecomeOrdinaryUser() { Ask('n', 0, 0, 0, 0, {}); }

int ChildCopy::HoldGate(const std::string& path) { return Ask('g', 0, 0, 0, 0, path).Error; }

void ChildCopy::Stop() {
  kill(pid_, SIGSTOP);
  int status = 0;
  // WUNTRACED lets the wait return on a stop, so the child is truly still when this returns. Any
  // Ask before Continue would block.
  waitpid(pid_, &status, WUNTRACED);
}

void ChildCopy::Continue() { kill(pid_, SIGCONT); }

// Waits for the end as well, so on return the process is gone and its locks with it.
void ChildCopy::Kill() {
  kill(pid_, SIGKILL);
  Reap();
}

// The child never answers: the reply pipe ends when it dies.
void ChildCopy::Crash() {
  Ask('x', 0, 0, 0, 0, {});
  Reap();
}

void ChildCopy::Reap() {
  int status = 0;
  waitpid(pid_, &status, 0);
  // Marks the child as collected, since the system may give the old id to another process.
  pid_ = -1;
}

// Returns the child's id, or -1 if the fork failed. The child never returns from here: it exits
// with the body's result, or with 99 if the body throws.
pid_t StartChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child != 0) return child;
  int status = 99;
  try {
    status = body();
  } catch (...) {
  }
  _exit(status);
}

// Waits for the child; -1 stands for a failed wait or death by a signal, which no real exit status
// (0 to 255) can equal.
int ExitStatusOf(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
