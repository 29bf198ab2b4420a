/*
 * Builds the greeting that one side of a link sends and judges from two greetings whether both
 * sides run on one system. LocalGreeting gathers the host name, boot id and mount details, and
 * SameMachine compares the boot ids. RandomToken makes the text used to prove that both sides see
 * the same folder.
 */
#include "check/link/greeting.h"

#include <sys/random.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "check/checks/probe_checks.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

std::string HostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends even a name that was
  // cut short.
  if (gethostname(name, sizeof name - 1) != 0) return "(unknown host)";
  return name;
}

// Differs between machines and between boots of one machine.
std::string BootId() {
  // Stays empty when the file cannot be read, which SameMachine takes as unknown.
  std::string id;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), id);
  return id;
}

}  // namespace

Greeting LocalGreeting(WireRole role, const std::string& folder, const std::string& problem,
                       const std::optional<MountEntry>& mount) {
  Greeting greeting;
  greeting.Role = role;
  greeting.ProgramVersion = SHARELOCK_VERSION;
  greeting.HostName = HostName();
  greeting.BootId = BootId();
  greeting.Folder = folder;
  greeting.Problem = problem;
  // Without a mount these four fields keep their defaults.
  if (mount) {
    greeting.MountPoint = mount->MountPoint;
    greeting.FileSystemType = mount->FsType;
    greeting.Source = mount->Source;
    greeting.LockingOptions = LockingOptions(*mount);
  }
  return greeting;
}

bool SameMachine(const Greeting& ours, const Greeting& theirs) {
  // The check for empty keeps two unreadable ids from counting as one machine.
  return !ours.BootId.empty() && ours.BootId == theirs.BootId;
}

std::string RandomToken() {
  unsigned char bytes[16] = {};
  // A short result counts as failure too, and the fallback then refills all 16 bytes.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  std::string token = "sharelock-check token ";
  for (unsigned char byte : bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    // High half first: the byte 0xA7 becomes "a7", so 16 bytes give 32 digits.
    token += Digits[byte >> 4];
    token += Digits[byte & 15];
  }
  return token;
}

}  // namespace sharelock::check
