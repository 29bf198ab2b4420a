// The peer driver: requests reach the real layer in another process, and a
// peer that dies, hangs up or is killed never leaves the checker waiting.

#include "check/peer/peer_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "check/peer/server_watch.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::peer;
using namespace sharelock::files;
using namespace sharelock::test_support;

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
  const PeerReply crashed = AskPeer(peer, Request(PeerAction::Crash));
  EXPECT_EQ(crashed.Error, PeerLost);
  EXPECT_EQ(crashed.Bytes, PeerProcessEnded);  // reaped: its files are closed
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
  const PeerReply slow = AskPeer(peer, Request(PeerAction::Sleep, 5000), 50);
  EXPECT_EQ(slow.Error, PeerSlow);
  EXPECT_EQ(slow.Bytes, PeerProcessEnded);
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

// A process beside the run keeps only what it is given, and the run's
// standard streams on /dev/null: never one of its pipes.
TEST(PeerProcess, AProcessBesideTheRunKeepsOnlyItsOwnDescriptors) {
  int kept[2];
  ASSERT_EQ(pipe(kept), 0);
  const int other = dup(kept[1]);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KeepOnlyDescriptors({kept[1], -1});
    struct stat null {};
    struct stat standard {};
    bool onNothing = stat("/dev/null", &null) == 0;
    for (int fd = 0; fd <= 2; ++fd) {
      onNothing = onNothing && fstat(fd, &standard) == 0 && standard.st_rdev == null.st_rdev &&
                  S_ISCHR(standard.st_mode);
    }
    const bool othersGone = fcntl(other, F_GETFD) == -1 && fcntl(kept[0], F_GETFD) == -1;
    const char verdict = onNothing && othersGone ? 'y' : 'n';
    _exit(write(kept[1], &verdict, 1) == 1 ? 0 : 1);
  }
  close(kept[1]);
  close(other);
  char verdict = 0;
  EXPECT_EQ(read(kept[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, 'y');
  waitpid(child, nullptr, 0);
  close(kept[0]);
}

// A reader of the run's output (a pipeline, an ssh session) sees its end
// when the run lets go of it, though a peer and the server's watcher live
// on: the kernel may hold those in a wait that no signal ends.
TEST(PeerProcess, TheRunsOutputEndsWithItThoughItsHelpersLiveOn) {
  TempFolder folder;
  int output[2];
  int ready[2];
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    dup2(output[1], 1);
    dup2(output[1], 2);
    close(output[0]);
    close(output[1]);
    close(ready[0]);
    Peer peer = StartPeer();
    StartServerWatch(folder.Path());
    const char byte = peer.Pid != 0 ? 'y' : 'n';
    close(1);
    close(2);
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(output[1]);
  close(ready[1]);
  char started = 0;
  EXPECT_EQ(read(ready[0], &started, 1), 1);
  EXPECT_EQ(started, 'y');
  // Bounded only so that a fault fails rather than hangs.
  pollfd end{output[0], POLLIN, 0};
  const bool ended = poll(&end, 1, 20000) == 1;
  EXPECT_TRUE(ended) << "a helper of the run still holds its output";
  char byte = 0;
  if (ended) {
    EXPECT_EQ(read(output[0], &byte, 1), 0);
  }
  kill(run, SIGKILL);
  waitpid(run, nullptr, 0);
  close(output[0]);
  close(ready[0]);
}

}  // namespace
