#pragma once

// Another copy of the program: a peer process (check/peer_process.h) that
// makes the file layer's calls it is asked for and answers each with the
// error number it raised (0 for none). The test process itself opens nothing
// while copies run, so that no child inherits an open.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "check/peer/peer_process.h"

namespace sharelock::test_support {

inline constexpr int DataFile = sharelock::files::DataFileNumber;

class ChildCopy {
 public:
  ChildCopy();
  ChildCopy(const ChildCopy&) = delete;
  ChildCopy& operator=(const ChildCopy&) = delete;
  ~ChildCopy();  // kills the child if it still runs

  int Open(const std::string& name, sharelock::files::FileAccess access,
           sharelock::files::FileDeny deny, int fileNumber = DataFile);
  int Read(std::int32_t record, std::string* bytes = nullptr, int fileNumber = DataFile);
  int Write(std::int32_t record, const std::string& bytes, int fileNumber = DataFile);
  int Lock(std::int32_t record, int fileNumber = DataFile);
  int Unlock(std::int32_t record, int fileNumber = DataFile);
  int Close(int fileNumber = DataFile);
  bool SharingInstalled();

  // From now on the child opens files with an ordinary user's rights, so
  // that permissions count even when the tests run as root.
  void BecomeOrdinaryUser();

  pid_t Pid() const { return peer_.Pid; }  // 0 once it is gone

  void Kill();   // SIGKILL, returns once the child is gone
  void Crash();  // the child aborts, returns once it is gone

 private:
  sharelock::peer::Peer peer_;
};

// Runs `body` in a child process; its result is the child's exit status.
pid_t StartChild(const std::function<int()>& body);
int ExitStatusOf(pid_t child);

}  // namespace sharelock::test_support
