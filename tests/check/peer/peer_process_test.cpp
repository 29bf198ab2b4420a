// The peer driver: requests reach the real layer in another process, and a
// peer that dies, hangs up or is killed never leaves the checker waiting.

#include "check/peer/peer_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "tests/support/common/temp_folder.h"

using namespace sharelock::peer;
using namespace sharelock::files;

namespace {

PeerRequest Request(PeerAction action, int record = 0) {
  PeerRequest request;
  request.Action = action;
  request.Record = record;
  return request;
}

PeerRequest Open(const std::string& name, FileAccess access, FileDeny deny) {
  PeerRequest request = Request(PeerAction::Open);
  request.Name = name;
  request.Access = access;
  request.Deny = deny;
  return request;
}

bool Running(pid_t pid) { return kill(pid, 0) == 0; }

TEST(PeerProcess, CarriesRequestsToTheLayerInItsOwnProcess) {
  TempFolder folder;
  const std::string file = folder.PathOf("data.dat");
  const int startedBefore = PeersStarted();
  Peer writer = StartPeer();
  Peer reader = StartPeer();
  ASSERT_NE(writer.Pid, 0);
  EXPECT_EQ(PeersStarted() - startedBefore, 2);

  EXPECT_EQ(AskPeer(writer, Open(file, FileAccess::ReadWrite, FileDeny::Write)).Error, 0);
  EXPECT_EQ(AskPeer(reader, Open(file, FileAccess::ReadWrite, FileDeny::None)).Error, 70);
  EXPECT_EQ(AskPeer(reader, Open(file, FileAccess::Read, FileDeny::None)).Error, 0);

  PeerRequest write = Request(PeerAction::Write, 2);
  write.Bytes = std::string("\0\x1b\xff", 3) + std::string(47, 'x');
  EXPECT_EQ(AskPeer(writer, write).Error, 0);
  const PeerReply read = AskPeer(reader, Request(PeerAction::Read, 2));
  EXPECT_EQ(read.Error, 0);
  EXPECT_EQ(read.Bytes, write.Bytes);
  EXPECT_EQ(AskPeer(reader, Request(PeerAction::Write, 2)).Error, 75);

  PeerReply probe = AskPeer(reader, Request(PeerAction::Probe));
  EXPECT_EQ(probe.Error, 0);
  EXPECT_TRUE(probe.Installed);
  EndPeer(writer);
  EndPeer(reader);
  EXPECT_EQ(writer.Pid, 0);
}

TEST(PeerProcess, APeerThatDiesAnswersLostAndIsReaped) {
  Peer peer = StartPeer();
  const pid_t pid = peer.Pid;
  EXPECT_EQ(AskPeer(peer, Request(PeerAction::Sleep, 1)).Error, 0);
  EXPECT_EQ(AskPeer(peer, Request(PeerAction::Crash)).Error, PeerLost);
  EXPECT_EQ(peer.Pid, 0);
  EXPECT_FALSE(Running(pid));
  EXPECT_EQ(AskPeer(peer, Request(PeerAction::Sleep, 1)).Error, PeerLost);

  Peer killed = StartPeer();
  const pid_t killedPid = killed.Pid;
  KillPeer(killed);
  EXPECT_FALSE(Running(killedPid));
  EXPECT_EQ(AskPeer(killed, Request(PeerAction::Close)).Error, PeerLost);
}

TEST(PeerProcess, APeerThatDoesNotAnswerInTimeIsKilled) {
  Peer peer = StartPeer();
  const pid_t pid = peer.Pid;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AskPeer(peer, Request(PeerAction::Sleep, 5000), 50).Error, PeerSlow);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(peer.Pid, 0);
  EXPECT_FALSE(Running(pid));
}

// Each peer holds only its own pipes: were the second to inherit the first's,
// ending the first would wait for the second.
TEST(PeerProcess, EndingOnePeerDoesNotWaitForAnother) {
  Peer first = StartPeer();
  Peer second = StartPeer();
  const auto start = std::chrono::steady_clock::now();
  EndPeer(first);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(AskPeer(second, Request(PeerAction::Sleep, 1)).Error, 0);
  EndLivePeers();
  EXPECT_FALSE(Running(second.Pid));
}

// Whatever a call made aside answers, negative numbers too (the scratch
// file's own refusals are), it is its answer and never a silent server.
TEST(PeerProcess, ACallMadeAsideAnswersWhatItReturned) {
  for (int (*call)() :
       {+[] { return 0; }, +[] { return -1; }, +[] { return -5; }, +[] { return 28; }}) {
    const AsideAnswer answer = CallAside(call);
    EXPECT_EQ(answer.Result, call());
    EXPECT_EQ(answer.ServerSilentSince, 0);
  }
}

}  // namespace
