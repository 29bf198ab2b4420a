#pragma once

// The opens of this machine that hold locks on a file, found through the
// "lock:" lines of /proc/PID/fdinfo, each with the processes that hold it.
// OFD locks carry no PID in /proc/locks; the descriptor that holds one ties
// it to its processes.

#include <string>
#include <vector>

#include "locks/kernel_locks.h"

struct LocalProcess {
  long Pid = 0;
  std::string Command;  // the program's name and its arguments: "sharelock A"
  std::string User;     // the login name, or the number where there is none
  bool operator==(const LocalProcess&) const = default;
};

struct LocalOpen {
  std::vector<LocalProcess> Processes;  // one, or several sharing the open
  std::vector<KernelLock> Locks;
};

// Only the processes this user may look at: the locks of others' stay
// without a process.
std::vector<LocalOpen> FindLocalOpens(const FileIdentity& file);

// What /proc says of one process; an empty command when it is gone.
LocalProcess DescribeProcess(long pid);
