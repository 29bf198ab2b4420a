/*
 * Turns the access and the deny setting of an open into sets of read and write bits, so that the
 * rule becomes two intersections.
 */
#include "check/checks/sharing_rule.h"

using namespace sharelock::files;

namespace sharelock::check {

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

bool OpensCoexist(OpenMode existing, OpenMode next) {
  // Both directions count: an existing ReadWrite open that denies nothing still bars a new one
  // denying Write, since 3 & 2 is not 0.
  return (AccessSet(next.Access) & DenySet(existing.Deny)) == 0 &&
         (AccessSet(existing.Access) & DenySet(next.Deny)) == 0;
}

}  // namespace sharelock::check
