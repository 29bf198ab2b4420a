/*
 * Runs file operations in a separate peer process, so that its opens and locks belong to a process
 * other than the caller's. The constructor starts the peer, each operation sends one request and
 * waits for the reply, and Kill or the destructor ends it. StartChild and ExitStatusOf work
 * without the peer, forking a function and reaping it.
 */
#include "tests/support/common/child_copy.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

using namespace sharelock::peer;
using namespace sharelock::files;

namespace sharelock::test_support {

namespace {

PeerRequest RequestOf(PeerAction action, int fileNumber, std::int32_t record = 0) {
  PeerRequest request;
  request.Action = action;
  request.FileNumber = fileNumber;
  request.Record = record;
  return request;
}

}  // namespace

ChildCopy::ChildCopy() {
  peer_ = StartPeer();
  if (peer_.Pid == 0) throw std::runtime_error("no process for a copy");
}

ChildCopy::~ChildCopy() { KillPeer(peer_); }

int ChildCopy::Open(const std::string& name, FileAccess access, FileDeny deny, int fileNumber) {
  PeerRequest request = RequestOf(PeerAction::Open, fileNumber);
  request.Name = name;
  request.Access = access;
  request.Deny = deny;
  return AskPeer(peer_, request).Error;
}

int ChildCopy::Read(std::int32_t record, std::string* bytes, int fileNumber) {
  PeerReply reply = AskPeer(peer_, RequestOf(PeerAction::Read, fileNumber, record));
  // The bytes are copied whatever the error, so a refused read also overwrites the caller's
  // string.
  if (bytes != nullptr) *bytes = reply.Bytes;
  return reply.Error;
}

int ChildCopy::Write(std::int32_t record, const std::string& bytes, int fileNumber) {
  PeerRequest request = RequestOf(PeerAction::Write, fileNumber, record);
  request.Bytes = bytes;
  return AskPeer(peer_, request).Error;
}

int ChildCopy::Lock(std::int32_t record, int fileNumber) {
  return AskPeer(peer_, RequestOf(PeerAction::Lock, fileNumber, record)).Error;
}

int ChildCopy::Unlock(std::int32_t record, int fileNumber) {
  return AskPeer(peer_, RequestOf(PeerAction::Unlock, fileNumber, record)).Error;
}

int ChildCopy::Close(int fileNumber) {
  return AskPeer(peer_, RequestOf(PeerAction::Close, fileNumber)).Error;
}

bool ChildCopy::SharingInstalled() {
  return AskPeer(peer_, RequestOf(PeerAction::Probe, DataFile)).Installed;
}

void ChildCopy::BecomeOrdinaryUser() {
  AskPeer(peer_, RequestOf(PeerAction::BecomeOrdinaryUser, DataFile));
}

void ChildCopy::Kill() { KillPeer(peer_); }

// The child never answers: the driver reaps it when its reply pipe ends.
void ChildCopy::Crash() { AskPeer(peer_, RequestOf(PeerAction::Crash, DataFile)); }

pid_t StartChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child != 0) return child;
  // Stays 99 when the body throws: the exception must not unwind in the child into the code that
  // called StartChild.
  int status = 99;
  try {
    status = body();
  } catch (...) {
  }
  // _exit skips the exit handlers and the buffered output copied from the parent, which exit would
  // run and flush a second time.
  _exit(status);
}

int ExitStatusOf(pid_t child) {
  int status = 0;
  // A child ended by a signal has no exit status and gives -1, as does a failed wait.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace sharelock::test_support
