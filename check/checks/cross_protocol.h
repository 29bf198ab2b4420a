#pragma once

// One folder reached over NFS on one side of a run with --peer and over SMB
// on the other. Only the server can weigh each side's opens and locks
// against the other's, and an SMB client that caches the file (it holds a
// lease: Samba's oplocks are on by default) keeps its locks on its
// workstation, where the NFS side's never meet them.

#include <string>
#include <vector>

#include "check/checks/check_result.h"

namespace sharelock::check {

// How one side reaches the folder.
struct FolderMount {
  std::string Where;  // "here", or the other machine's host name
  std::string FileSystemType;
  std::string LockingOptions;  // as LockingOptions (probe_checks.h) gives them
};

// When the two sides' protocols differ: facts that say so and whether the
// SMB side is mounted nolease; and, where neither side's lock refused the
// other's and the SMB side may cache, a warning that names the likely
// cause and both fixes. Nothing when the protocols are the same.
void DescribeProtocols(const FolderMount& here, const FolderMount& there, bool locksPassedEachOther,
                       CheckGroup& group);

// What DescribeProtocols said of the two sides, in one line for the top of
// a report ("different: NFS here, SMB on ws2; ...; SMB mount on ws2 has
// nolease: no: ..."); empty when it said nothing.
std::string ProtocolsSummary(const std::vector<CheckGroup>& groups);

}  // namespace sharelock::check
