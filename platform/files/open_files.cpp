#include "platform/files/open_files.h"

#include <utility>

#include "platform/files/error_numbers.h"
#include "platform/run_error.h"

namespace {

std::map<int, OpenFile>& Opens() {
  static std::map<int, OpenFile> opens;
  return opens;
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

void RemoveOpen(int fileNumber) { Opens().erase(fileNumber); }

void RemoveAllOpens() { Opens().clear(); }

const std::map<int, OpenFile>& AllOpens() { return Opens(); }
