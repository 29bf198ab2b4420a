#include "platform/files/sharing_modes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files/error_numbers.h"
#include "platform/files/ofd_lock.h"
#include "platform/files/other_opens.h"
#include "platform/files/reserved_bytes.h"
#include "platform/run_error.h"

namespace sharelock::files {

namespace {

bool DeniesRead(FileDeny deny) { return deny == FileDeny::ReadWrite || deny == FileDeny::Read; }
bool DeniesWrite(FileDeny deny) { return deny == FileDeny::ReadWrite || deny == FileDeny::Write; }

// Marker bytes as the fewest runs of adjacent bytes: one lock call asks
// about, or claims, a whole run, and over a network mount every call is a
// round trip to the server.
std::vector<ByteRange> Runs(std::vector<std::uint64_t> markers) {
  std::sort(markers.begin(), markers.end());
  std::vector<ByteRange> runs;
  for (const auto marker : markers) {
    if (!runs.empty() && runs.back().End() == marker) {
      ++runs.back().Length;
    } else {
      runs.push_back(SingleByte(marker));
    }
  }
  return runs;
}

// The marker bytes an open with these modes holds.
std::vector<std::uint64_t> MarkersHeld(FileAccess access, FileDeny deny) {
  std::vector<std::uint64_t> markers;
  if (AllowsRead(access)) markers.push_back(HasReadMarker);
  if (AllowsWrite(access)) markers.push_back(HasWriteMarker);
  if (DeniesRead(deny)) markers.push_back(DeniesReadMarker);
  if (DeniesWrite(deny)) markers.push_back(DeniesWriteMarker);
  return markers;
}

// The marker bytes whose holders refuse an open with these modes: the deny
// markers of its access and the access markers of its deny set.
std::vector<std::uint64_t> MarkersRefusing(FileAccess access, FileDeny deny) {
  std::vector<std::uint64_t> markers;
  if (AllowsRead(access)) markers.push_back(DeniesReadMarker);
  if (AllowsWrite(access)) markers.push_back(DeniesWriteMarker);
  if (DeniesRead(deny)) markers.push_back(HasReadMarker);
  if (DeniesWrite(deny)) markers.push_back(HasWriteMarker);
  return markers;
}

}  // namespace

// A descriptor that cannot read (a file the user may only write) cannot
// take shared locks, so such an open leaves no markers for others to see.
void CheckAndClaimSharing(const OpenFile& file) {
  for (const auto markers : Runs(MarkersRefusing(file.Access, file.Deny))) {
    if (HeldByAnotherOpen(file, markers)) RaiseError(PermissionDenied);
  }
  if (!file.DescriptorReads) return;
  for (const auto markers : Runs(MarkersHeld(file.Access, file.Deny))) {
    if (!TryLock(file.File.Get(), LockKind::Shared, markers)) RaiseError(PermissionDenied);
  }
}

}  // namespace sharelock::files
