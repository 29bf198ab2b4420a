// What the checker says about a folder that its two sides reach by
// different protocols: that they differ, whether the SMB side may cache,
// and the likely cause with both fixes where locks did not cross.

#include "check/checks/cross_protocol.h"

#include <gtest/gtest.h>

#include "check/report/text_report.h"
#include "check/run/run_checks.h"

using namespace sharelock::check;
using namespace sharelock::peer;

namespace {

std::string Fact(const CheckGroup& group, const std::string& key) {
  for (const GroupFact& fact : group.Facts) {
    if (fact.Key == key) return fact.Value;
  }
  return "(none)";
}

TEST(CrossProtocol, SaysWhatDiffersAndNamesTheFixesWhereSmbCaches) {
  const FolderMount Nfs{"here", "nfs4", "vers=4.2,local_lock=none"};
  const FolderMount Smb{"ws2", "cifs", "vers=3.1.1"};
  const FolderMount SmbNolease{"ws2", "cifs", "vers=3.1.1,nolease"};
  const FolderMount SmbHere{"here", "smb3", "vers=3.1.1"};
  const FolderMount NfsThere{"ws1", "nfs", "vers=3"};
  const FolderMount NfsThere2{"ws2", "nfs4", "vers=4.2"};
  const struct {
    FolderMount Here;
    FolderMount There;
    bool PassedEachOther;
    const char* Protocols;
    const char* NoleaseKey;
    const char* Nolease;
    bool Warns;
  } Cases[] = {
      {Nfs, Smb, true, "different: NFS here, SMB on ws2", "SMB mount on ws2 has nolease", "no",
       true},
      // Locks crossed: no cause to name, whatever the mount.
      {Nfs, Smb, false, "different: NFS here, SMB on ws2", "SMB mount on ws2 has nolease", "no",
       false},
      // With nolease the client does not cache: another cause.
      {Nfs, SmbNolease, true, "different: NFS here, SMB on ws2", "SMB mount on ws2 has nolease",
       "yes", false},
      {SmbHere, NfsThere, true, "different: SMB here, NFS on ws1", "SMB mount here has nolease",
       "no", true},
      // One protocol on both sides: nothing said.
      {Nfs, NfsThere2, true, "(none)", "SMB mount on ws2 has nolease", "(none)", false},
      {SmbHere, Smb, true, "(none)", "SMB mount here has nolease", "(none)", false},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Here.FileSystemType + " here, " + c.There.FileSystemType + " on " +
                 c.There.Where + ", " + c.There.LockingOptions);
    CheckGroup group;
    DescribeProtocols(c.Here, c.There, c.PassedEachOther, group);
    EXPECT_TRUE(Fact(group, "protocols").starts_with(c.Protocols)) << Fact(group, "protocols");
    EXPECT_TRUE(Fact(group, c.NoleaseKey).starts_with(c.Nolease)) << Fact(group, c.NoleaseKey);
    ASSERT_EQ(group.Warnings.size(), c.Warns ? 1u : 0u);
    if (c.Warns) {
      EXPECT_NE(group.Warnings[0].find("oplocks = no in the server's share"), std::string::npos);
      EXPECT_NE(group.Warnings[0].find("mounted with nolease"), std::string::npos);
    }
    EXPECT_TRUE(group.Checks.empty());
  }
}

// Said at the top, beside the peer, not only among the group's facts.
TEST(CrossProtocol, TheTextReportSaysItBesideThePeer) {
  CheckRun run;
  run.Folder = "/mnt/nfs42/t";
  run.ScratchFile = run.Folder + "/sharelock-check-1.dat";
  run.HostName = "ws1";
  run.Rounds = 1;
  run.Theirs = Greeting{};
  run.Theirs->HostName = "ws2";
  run.Theirs->Folder = "/mnt/smb/t";
  CheckGroup support;
  support.Title = "Sharing support";
  DescribeProtocols({"here", "nfs4", "vers=4.2"}, {"ws2", "cifs", "vers=3.1.1,nolease"}, false,
                    support);
  run.Groups = {support};
  const std::string text = TextReport(run);
  const std::size_t peer = text.find("\nPeer ws2 ");
  const std::size_t protocols = text.find(
      "\nProtocols: different: NFS here, SMB on ws2; only the server can keep the two\n"
      "    sides apart; SMB mount on ws2 has nolease: yes\n");
  ASSERT_NE(peer, std::string::npos) << text;
  ASSERT_NE(protocols, std::string::npos) << text;
  EXPECT_GT(protocols, peer) << text;

  run.Groups = {};
  EXPECT_EQ(TextReport(run).find("Protocols:"), std::string::npos) << "one protocol: nothing said";
}

}  // namespace
