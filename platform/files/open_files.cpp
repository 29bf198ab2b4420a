#include "platform/files/open_files.h"

#include <sys/stat.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/files/error_numbers.h"
#include "platform/files/gate.h"
#include "platform/run_error.h"

namespace sharelock::files {

namespace {

std::map<int, OpenFile>& Opens() {
  static std::map<int, OpenFile> opens;
  return opens;
}

// The other opens of the file whose record locks are the process's: closing
// any descriptor of the file drops all of those (POSIX, and an SMB server).
std::vector<OpenFile*> OpensSharingProcessLocks(int fileNumber, const struct stat& closing) {
  std::vector<OpenFile*> sharing;
  for (auto& [number, file] : Opens()) {
    if (number == fileNumber || file.RecordLockOwner != LockOwner::Process ||
        file.LockedRanges.empty()) {
      continue;
    }
    struct stat status {};
    if (fstat(file.File.Get(), &status) == 0 && status.st_dev == closing.st_dev &&
        status.st_ino == closing.st_ino) {
      sharing.push_back(&file);
    }
  }
  return sharing;
}

// Taken again at once, inside the gate where it can be had, so that no copy
// of the program takes them meanwhile; one that another got first is lost,
// and the open says so from then on.
void TakeBackProcessLocks(const std::vector<OpenFile*>& opens) {
  for (OpenFile* file : opens) {
    const auto kind = file->DescriptorWrites ? LockKind::Exclusive : LockKind::Shared;
    for (const auto& [start, length] : file->LockedRanges) {
      if (!TryLock(file->File.Get(), kind, {start, length}, LockOwner::Process)) {
        file->LostError = PermissionDenied;
      }
    }
  }
}

}  // namespace

bool AllowsRead(FileAccess access) { return access != FileAccess::Write; }
bool AllowsWrite(FileAccess access) { return access != FileAccess::Read; }

bool FileNumberInUse(int fileNumber) { return Opens().contains(fileNumber); }

OpenFile& OpenedFile(int fileNumber) {
  const auto found = Opens().find(fileNumber);
  if (found == Opens().end()) RaiseError(FileNotOpen);
  return found->second;
}

void AddOpen(int fileNumber, OpenFile file) { Opens().emplace(fileNumber, std::move(file)); }

void RemoveOpen(int fileNumber) {
  const auto found = Opens().find(fileNumber);
  if (found == Opens().end()) return;
  struct stat closing {};
  std::vector<OpenFile*> sharing;
  if (fstat(found->second.File.Get(), &closing) == 0) {
    sharing = OpensSharingProcessLocks(fileNumber, closing);
  }
  if (sharing.empty()) {
    Opens().erase(found);
    return;
  }
  std::optional<GateHold> gate;
  try {
    gate.emplace(*sharing.front());
  } catch (const RunError&) {
  }
  Opens().erase(found);
  try {
    TakeBackProcessLocks(sharing);
  } catch (const RunError&) {
    for (OpenFile* file : sharing) file->LostError = PermissionDenied;
  }
}

void RemoveAllOpens() { Opens().clear(); }

const std::map<int, OpenFile>& AllOpens() { return Opens(); }

}  // namespace sharelock::files
