#include "check/checks/sharing_rule.h"

namespace {

constexpr unsigned ReadBit = 1;
constexpr unsigned WriteBit = 2;

unsigned AccessSet(FileAccess access) {
  switch (access) {
    case FileAccess::Read:
      return ReadBit;
    case FileAccess::Write:
      return WriteBit;
    case FileAccess::ReadWrite:
      return ReadBit | WriteBit;
  }
  return 0;
}

unsigned DenySet(FileDeny deny) {
  switch (deny) {
    case FileDeny::ReadWrite:
      return ReadBit | WriteBit;
    case FileDeny::Write:
      return WriteBit;
    case FileDeny::Read:
      return ReadBit;
    case FileDeny::None:
      return 0;
  }
  return 0;
}

}  // namespace

const std::array<OpenMode, 12>& AllOpenModes() {
  static const std::array<OpenMode, 12> modes = [] {
    std::array<OpenMode, 12> all{};
    std::size_t i = 0;
    for (FileAccess access : {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite}) {
      for (FileDeny deny : {FileDeny::Read, FileDeny::Write, FileDeny::ReadWrite, FileDeny::None}) {
        all[i++] = {access, deny};
      }
    }
    return all;
  }();
  return modes;
}

bool OpensCoexist(OpenMode existing, OpenMode next) {
  return (AccessSet(next.Access) & DenySet(existing.Deny)) == 0 &&
         (AccessSet(existing.Access) & DenySet(next.Deny)) == 0;
}

std::string ModeLetters(OpenMode mode) {
  static constexpr char AccessLetters[] = {'R', 'W', 'E'};
  static constexpr char DenyLetters[] = {'E', 'W', 'R', 'S'};
  return {AccessLetters[static_cast<int>(mode.Access) - 1],
          DenyLetters[static_cast<int>(mode.Deny) - 1]};
}
