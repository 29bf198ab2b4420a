/*
 * Compares the file systems through which two machines reach one folder and notes in the group
 * when their protocols differ. DescribeProtocols writes facts under fixed keys, and
 * ProtocolsSummary finds them again by those keys. Their order counts too: the summary takes up a
 * nolease fact only after it has met the protocols fact.
 */
#include "check/checks/cross_protocol.h"

#include <string_view>

namespace sharelock::check {

namespace {

constexpr char ProtocolsKey[] = "protocols";
constexpr char NoleaseKeyStart[] = "SMB mount ";

enum class Protocol { Nfs, Smb, Other };

// A type not named here, the empty one of an unknown mount included, counts as Other.
Protocol ProtocolOf(const std::string& fileSystemType) {
  if (fileSystemType == "nfs" || fileSystemType == "nfs4") return Protocol::Nfs;
  if (fileSystemType == "cifs" || fileSystemType == "smb3") return Protocol::Smb;
  return Protocol::Other;
}

std::string_view NameOf(Protocol protocol) {
  switch (protocol) {
    case Protocol::Nfs:
      return "NFS";
    case Protocol::Smb:
      return "SMB";
    case Protocol::Other:
      break;
  }
  return "a local or other file system";
}

bool HasOption(const std::string& options, std::string_view option) {
  std::size_t start = 0;
  while (start <= options.size()) {
    // The last option has no comma after it, so its end is cut to the string's size; start then
    // passes the size and the loop ends. Whole options are compared, so "nolease" is not found
    // inside a longer word.
    const std::size_t end = std::min(options.find(',', start), options.size());
    if (std::string_view(options).substr(start, end - start) == option) return true;
    start = end + 1;
  }
  return false;
}

std::string Side(const FolderMount& side) {
  return side.Where == "here" ? "here" : "on " + side.Where;
}

}  // namespace

void DescribeProtocols(const FolderMount& here, const FolderMount& there, bool locksPassedEachOther,
                       CheckGroup& group) {
  const Protocol ours = ProtocolOf(here.FileSystemType);
  const Protocol theirs = ProtocolOf(there.FileSystemType);
  // Two file systems that both count as Other are equal here, so ext4 on one side and xfs on the
  // other add nothing.
  if (ours == theirs) return;
  group.Facts.push_back({ProtocolsKey, "different: " + std::string(NameOf(ours)) + " here, " +
                                           std::string(NameOf(theirs)) + " " + Side(there) +
                                           "; only the server can keep the two sides apart"});
  if (ours != Protocol::Smb && theirs != Protocol::Smb) return;
  // The protocols differ and one of them is SMB, so exactly one side is, and the other is NFS or
  // Other.
  const FolderMount& smb = ours == Protocol::Smb ? here : there;
  const FolderMount& other = ours == Protocol::Smb ? there : here;
  const bool nolease = HasOption(smb.LockingOptions, "nolease");
  group.Facts.push_back({NoleaseKeyStart + Side(smb) + " has nolease",
                         nolease ? "yes" : "no: the client may cache the file (a lease)"});
  // The warning's explanation fits only when the SMB client may cache, neither lock was refused
  // and the other side is NFS.
  if (nolease || !locksPassedEachOther || ProtocolOf(other.FileSystemType) != Protocol::Nfs) return;
  group.Warnings.push_back(
      "neither side's lock refused the other's, as when the SMB client " + Side(smb) +
      " caches the file: it holds a lease (the server's oplocks are on, Samba's default) and "
      "keeps its locks and its data on its workstation, where the NFS side's never meet them. "
      "Either fix keeps the sides apart: oplocks = no in the server's share, or the SMB side "
      "mounted with nolease");
}

std::string ProtocolsSummary(const std::vector<CheckGroup>& groups) {
  for (const CheckGroup& group : groups) {
    // Starts afresh for each group, so facts of two groups are never joined.
    std::string summary;
    for (const GroupFact& fact : group.Facts) {
      if (fact.Key == ProtocolsKey) {
        summary = fact.Value;
      } else if (!summary.empty() && fact.Key.starts_with(NoleaseKeyStart)) {
        summary += "; " + fact.Key + ": " + fact.Value;
      }
    }
    if (!summary.empty()) return summary;
  }
  return "";
}

}  // namespace sharelock::check
