/*
 * Describes this machine and the folder's mount in a Greeting, and tells from two greetings
 * whether both come from one machine.
 */
#include "check/greeting.h"

#include <unistd.h>

#include <fstream>

#include "check/probe_checks.h"
#include "platform/files/mount_info.h"

namespace {

std::string HostName() {
  // The last byte is kept back and stays zero, so a name that is cut short still ends.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "(unknown host)";
  return name;
}

// Differs between machines and between boots of one machine.
std::string BootId() {
  std::string id;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), id);
  return id;
}

}  // namespace

Greeting LocalGreeting(WireRole role, const std::string& folder, const std::string& problem) {
  Greeting greeting;
  greeting.Role = role;
  greeting.ProgramVersion = SHARELOCK_VERSION;
  greeting.HostName = HostName();
  greeting.BootId = BootId();
  greeting.Folder = folder;
  greeting.Problem = problem;
  if (problem.empty()) {
    if (const auto mount = MountOf(folder)) {
      greeting.MountPoint = mount->MountPoint;
      greeting.FileSystemType = mount->FsType;
      greeting.Source = mount->Source;
      greeting.LockingOptions = LockingOptions(*mount);
    }
  }
  return greeting;
}

bool SameMachine(const Greeting& ours, const Greeting& theirs) {
  // An unreadable boot id is empty and proves nothing; without the first test two such machines
  // would pass as one.
  return !ours.BootId.empty() && ours.BootId == theirs.BootId;
}
