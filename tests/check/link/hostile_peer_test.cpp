// A hostile peer on the serving end's wire: whatever is planted in its
// folder under a scratch name (a link to a file outside, to a device, to a
// folder, a dangling one, a second name of a file outside, a FIFO) and
// whatever is sent (a flood of names or of opens, frames that are no
// request), nothing outside the folder is read or changed, nothing is left
// behind, and the serving end ends as documented. The checker's own scratch
// file is held to the same rule on its side.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "check/link/serving_end.h"
#include "check/run/scratch_file.h"
#include "platform/files/error_numbers.h"
#include "tests/check/link/serving_end_client.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::peer;
using namespace sharelock::check;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

const std::string Scratch = ScratchFileName(1);
const std::string Secret = "the serving user's own bytes, not the peer's";

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// A served folder and, beside it, a folder of the serving user's own.
class HostilePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    PutFileBytes(SecretPath(), Secret);
  }
  void TearDown() override {
    EXPECT_EQ(FileBytes(SecretPath()), Secret) << "a file outside the folder changed";
    EXPECT_EQ(FolderNames(outside_.Path()), std::vector<std::string>{"secret.txt"})
        << "something was made outside the folder";
    EXPECT_TRUE(NothingLeft()) << "a process outlived its serving end";
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  std::string SecretPath() const { return outside_.PathOf("secret.txt"); }
  std::string InFolder(const std::string& name) const { return served_.PathOf(name); }

  TempFolder served_;
  TempFolder outside_;
};

// Only the checker's scratch names directly in the folder, and nothing that
// changes who the copies are.
TEST_F(HostilePeer, OnlyTheScratchNamesDirectlyInTheFolder) {
  PutFileBytes(InFolder("sharelock-check-7.dat"), "token");
  PutFileBytes(InFolder("other.dat"), "secret");
  ServingEndClient peer(served_.Path());
  ASSERT_TRUE(peer.Greeted());
  EXPECT_EQ(peer.Ask(Request(PeerAction::ReadToken, 1, "sharelock-check-7.dat")).Bytes, "token");
  for (const std::string& name : std::vector<std::string>{
           "other.dat", "../sharelock-check-7.dat", "sub/sharelock-check-7.dat", "..", "",
           InFolder("sharelock-check-7.dat"), "sharelock-check-x.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(peer.Ask(Request(PeerAction::ReadToken, 1, name)).Error, PeerRefused);
    EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, 1, name)).Error, PeerRefused);
  }
  for (const PeerAction action :
       {PeerAction::Open, PeerAction::BecomeOrdinaryUser, PeerAction::Sleep}) {
    EXPECT_EQ(peer.Ask(Request(action, 1, "SHARELOCK-CHECK-7.DAT")).Error, PeerRefused);
  }
  EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, 1, "sharelock-check-7.dat")).Error, 0);
  EXPECT_EQ(peer.Ask(Request(PeerAction::Lock, 1)).Error, 0) << "its copy holds the file open";
  // Its input gone, it ends with its copy.
  EXPECT_EQ(peer.Finish(), 0);
  EXPECT_EQ(FileBytes(InFolder("other.dat")), "secret");
  EXPECT_EQ(Lines(peer.Err()).size(), 17u) << peer.Err();
}

TEST_F(HostilePeer, ANameThatIsNoPlainFileIsRefusedAndLeftAsItIs) {
  const struct {
    std::string What;
    std::function<int(const std::string& name)> Plant;
  } planted[] = {
      {"a link to a file outside",
       [&](auto& n) { return symlink(SecretPath().c_str(), n.c_str()); }},
      {"a link to a device", [](auto& n) { return symlink("/dev/zero", n.c_str()); }},
      {"a link to another device", [](auto& n) { return symlink("/dev/urandom", n.c_str()); }},
      {"a link to a folder", [&](auto& n) { return symlink(outside_.Path().c_str(), n.c_str()); }},
      {"a dangling link",
       [&](auto& n) { return symlink(outside_.PathOf("made.dat").c_str(), n.c_str()); }},
      {"a second name of a file outside",
       [&](auto& n) { return link(SecretPath().c_str(), n.c_str()); }},
      {"a FIFO", [](auto& n) { return mkfifo(n.c_str(), 0600); }},
      {"a folder", [](auto& n) { return mkdir(n.c_str(), 0700); }},
  };
  for (const auto& plant : planted) {
    SCOPED_TRACE(plant.What);
    ASSERT_EQ(plant.Plant(InFolder(Scratch)), 0) << std::strerror(errno);
    ServingEndClient peer(served_.Path());
    ASSERT_TRUE(peer.Greeted());
    const PeerReply token = peer.Ask(Request(PeerAction::ReadToken, 1, Scratch));
    EXPECT_EQ(token.Error, PeerRefused);
    EXPECT_EQ(token.Bytes, Scratch + ": not a regular file with exactly one link");
    const PeerReply open = peer.Ask(Request(PeerAction::OpenPath, 1, Scratch));
    EXPECT_EQ(open.Error, PeerRefused);
    EXPECT_EQ(open.Bytes, token.Bytes);
    EXPECT_EQ(peer.Ask(Request(PeerAction::Write, 1)).Error, FileNotOpen);
    EXPECT_EQ(peer.Finish(), 0);
    const std::string refused = "sharelock-check --serve: refused: " + token.Bytes;
    EXPECT_EQ(Lines(peer.Err()), (std::vector<std::string>{refused, refused}));
    EXPECT_EQ(FolderNames(served_.Path()), std::vector<std::string>{Scratch});
    std::filesystem::remove(InFolder(Scratch));
  }
}

// The name swapped back and forth between a plain file and a link to a file
// outside while the peer opens and writes through it: whichever it finds,
// the link is never followed.
TEST_F(HostilePeer, ANameSwappedForALinkMeanwhileIsCaughtAtTheOpen) {
  PutFileBytes(InFolder(Scratch), "");
  std::atomic<bool> done = false;
  std::thread swapper([&] {
    const std::string plain = InFolder("plain.tmp");
    const std::string link = InFolder("link.tmp");
    for (int swaps = 0; !done; ++swaps) {
      if (swaps % 2 == 0) {
        if (symlink(SecretPath().c_str(), link.c_str()) == 0) {
          rename(link.c_str(), InFolder(Scratch).c_str());
        }
      } else {
        PutFileBytes(plain, "");
        rename(plain.c_str(), InFolder(Scratch).c_str());
      }
    }
  });
  ServingEndClient peer(served_.Path());
  ASSERT_TRUE(peer.Greeted());
  int opened = 0;
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    const PeerReply token = peer.Ask(Request(PeerAction::ReadToken, 1, Scratch));
    EXPECT_NE(token.Bytes.substr(0, 8), Secret.substr(0, 8));
    const int open = peer.Ask(Request(PeerAction::OpenPath, 1, Scratch)).Error;
    opened += open == 0 ? 1 : 0;
    refused += open == PeerRefused ? 1 : 0;
    peer.Ask(Request(PeerAction::Write, 1));
    peer.Ask(Request(PeerAction::Close, 1));
  }
  done = true;
  swapper.join();
  EXPECT_EQ(peer.Finish(), 0);
  EXPECT_EQ(opened + refused, 400) << "every open either found the plain file or refused";
  std::filesystem::remove(InFolder(Scratch));
  std::filesystem::remove(InFolder("plain.tmp"));
  std::filesystem::remove(InFolder("link.tmp"));
}

// Thousands of names make no file; the scratch names make theirs, which
// go when the serving end does.
TEST_F(HostilePeer, AFloodOfNamesMakesOnlyTheScratchFilesAndTheyGo) {
  ServingEndClient peer(served_.Path());
  ASSERT_TRUE(peer.Greeted());
  for (int number = 0; number < 3000; ++number) {
    const std::string name = "sharelock-check-" + std::to_string(ScratchNameCount + 1 + number) +
                             (number % 3 == 0   ? ".dat"
                              : number % 3 == 1 ? ".tmp"
                                                : "");
    ASSERT_EQ(peer.Ask(Request(PeerAction::OpenPath, number % ServedCopies, name)).Error,
              PeerRefused)
        << name;
  }
  for (const std::string& name : std::vector<std::string>{
           "sharelock-check-01.dat", "sharelock-check-0.dat", "sharelock-check--1.dat",
           "../" + Scratch, "./" + Scratch, InFolder(Scratch), "sharelock-check-1.dat/",
           std::string("sharelock-check-1.dat\0x", 23)}) {
    EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, 1, name)).Error, PeerRefused) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(served_.Path()));
  for (int number = 1; number <= ScratchNameCount; ++number) {
    EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, number % ServedCopies, ScratchFileName(number),
                               number))
                  .Error,
              0);
  }
  EXPECT_EQ(FolderNames(served_.Path()).size(), static_cast<std::size_t>(ScratchNameCount));
  EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, ServedCopies, Scratch)).Error, PeerRefused);
  EXPECT_EQ(peer.Finish(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(served_.Path()));
}

// One copy holds as many opens as the limit; the next is refused until one
// closes; the copy still answers at once.
TEST_F(HostilePeer, AFloodOfOpensStopsAtTheLimitForEachCopy) {
  PutFileBytes(InFolder(Scratch), "");
  ServingEndClient peer(served_.Path());
  ASSERT_TRUE(peer.Greeted());
  for (int fileNumber = 1; fileNumber <= MaxOpensPerCopy + 50; ++fileNumber) {
    const int expected = fileNumber <= MaxOpensPerCopy ? 0 : PeerRefused;
    ASSERT_EQ(peer.Ask(Request(PeerAction::OpenPath, 1, Scratch, fileNumber)).Error, expected)
        << fileNumber;
  }
  EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, 2, Scratch, 99)).Error, 0) << "another copy";
  EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, 1, Scratch, 1)).Error, FileAlreadyOpen);
  EXPECT_EQ(peer.Ask(Request(PeerAction::Close, 1, "", 1)).Error, 0);
  EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, 1, Scratch, 99)).Error, 0);
  EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, 1, Scratch, 100)).Error, PeerRefused);
  EXPECT_EQ(peer.Ask(Request(PeerAction::Probe, 1)).Error, 0);
  EXPECT_EQ(peer.Ask(Request(PeerAction::KillCopy, 1)).Error, 0);
  EXPECT_EQ(peer.Ask(Request(PeerAction::OpenPath, 1, Scratch, 100)).Error, 0) << "a new copy";
  EXPECT_EQ(peer.Finish(), 0);
  EXPECT_EQ(Lines(peer.Err()).size(), 51u);
  EXPECT_EQ(Lines(peer.Err()).back(),
            "sharelock-check --serve: refused: copy 1 holds 16 files open, as many as a copy may");
}

// A frame that is no request, or one cut off, ends the serving end with
// exit 2 and the one line that says what was wrong; the file it made goes
// with it. All at once, so that the cases wait for the bound together.
TEST_F(HostilePeer, AMalformedRequestEndsItWithExit2AndOneLine) {
  PeerRequest open = Request(PeerAction::OpenPath, 1, ScratchFileName(2));
  std::string valid;
  {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_TRUE(SendRequest(ends[1], open));
    close(ends[1]);
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) valid.append(buffer, n);
    close(ends[0]);
  }
  const auto with = [&](std::size_t at, char byte) {
    std::string bytes = valid;
    bytes[at] = byte;
    return bytes;
  };
  const struct {
    std::string Bytes;
    bool CloseInput;
    std::string Problem;
  } cases[] = {
      {std::string("\xff\xff\xff\xff", 4), false,
       "a request of 4294967295 bytes, more than the 8192 a request may have"},
      {with(4, 99), false, "a request with the unknown action 99"},
      {with(10, 9), false, "a request with the unknown access 9 or deny 4"},
      {with(3, static_cast<char>(valid[3] + 2)) + "xx", false,
       "a request of " + std::to_string(valid.size() - 2) +
           " bytes whose fields do not fill it exactly"},
      {valid.substr(0, 9), true,
       "a request cut off by the end of the input (9 of its " + std::to_string(valid.size()) +
           " bytes came)"},
      {valid.substr(0, 9), false,
       "a request not whole within " + std::to_string(BegunRequestSeconds) +
           " s of its first byte (9 of its " + std::to_string(valid.size()) + " bytes came)"},
  };
  std::vector<std::unique_ptr<TempFolder>> folders;
  std::vector<std::unique_ptr<ServingEndClient>> peers;
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.Problem);
    folders.push_back(std::make_unique<TempFolder>());
    peers.push_back(std::make_unique<ServingEndClient>(folders.back()->Path()));
    ServingEndClient& peer = *peers.back();
    ASSERT_TRUE(peer.Greeted());
    ASSERT_EQ(peer.Ask(open).Error, 0);
    ASSERT_TRUE(peer.Send(bad.Bytes));
  }
  for (std::size_t i = 0; i < peers.size(); ++i) {
    SCOPED_TRACE(cases[i].Problem);
    EXPECT_EQ(peers[i]->Finish(!cases[i].CloseInput), 2);
    EXPECT_EQ(peers[i]->Err(), "sharelock-check --serve: ending on " + cases[i].Problem + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(folders[i]->Path()));
  }
}

// The serving end's folder holds, under the checker's scratch name, a link
// to the checker's own file: the token is not read through it.
TEST_F(HostilePeer, ALinkToTheCheckersFileIsNoProofOfTheSameFolder) {
  TempFolder checked;
  ASSERT_EQ(symlink(checked.PathOf(Scratch).c_str(), InFolder(Scratch).c_str()), 0);
  const std::string serve = std::string("'") + CHECKER_PATH + "' --serve '" + served_.Path() + "'";
  const ProgramRun run = RunProgram({CHECKER_PATH, "--peer", serve, checked.Path()});
  EXPECT_EQ(run.ExitStatus, 2);
  const std::string why = Scratch + ": not a regular file with exactly one link";
  EXPECT_EQ(run.Err, "sharelock-check --serve: refused: " + why +
                         "\nsharelock-check: the serving end on " + HostName() +
                         " refused to read the token: " + why + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(checked.Path()));
  std::filesystem::remove(InFolder(Scratch));
}

// Ended by a signal, it ends its copies and removes what it made, and its
// last frame says its copies ended (their files closed, their locks gone).
TEST_F(HostilePeer, ASignalEndsItAndTheFilesItMadeGo) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    ServingEndClient peer(served_.Path());
    ASSERT_TRUE(peer.Greeted());
    for (int number = 1; number <= 3; ++number) {
      ASSERT_EQ(peer.Ask(Request(PeerAction::OpenPath, number, ScratchFileName(number))).Error, 0);
    }
    EXPECT_EQ(FolderNames(served_.Path()).size(), 3u);
    peer.Signal(signal);
    EXPECT_EQ(peer.Finish(true), 128 + signal);
    EXPECT_TRUE(std::filesystem::is_empty(served_.Path()));
    const PeerReply last = peer.Next();
    EXPECT_EQ(last.Error, PeerLost);
    EXPECT_EQ(last.Bytes, ServingEndEnded);
    EXPECT_EQ(peer.Next().Bytes, "");  // then the link ends
  }
}

// The checker's scratch file swapped for a link to a file outside while
// the checks run, here or with a serving end: the run ends with exit 2,
// never with failed checks, and nothing is written through the link.
TEST_F(HostilePeer, TheCheckersOwnScratchFileSwappedForALinkEndsTheRun) {
  for (const bool withPeer : {false, true}) {
    SCOPED_TRACE(withPeer ? "with a serving end" : "here");
    std::vector<std::string> command = {CHECKER_PATH, "--repeat", "100000", served_.Path()};
    if (withPeer) {
      command.insert(command.begin() + 1, {"--peer", std::string("'") + CHECKER_PATH +
                                                         "' --serve '" + served_.Path() + "'"});
    }
    RunningProgram program = StartProgram(command);
    while (!std::filesystem::exists(InFolder(Scratch))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(withPeer ? 300 : 50));
    ASSERT_EQ(symlink(SecretPath().c_str(), InFolder("link.tmp").c_str()), 0);
    ASSERT_EQ(rename(InFolder("link.tmp").c_str(), InFolder(Scratch).c_str()), 0);
    const ProgramRun run = FinishProgram(program);
    EXPECT_EQ(run.ExitStatus, 2) << run.Out.substr(0, 300);
    EXPECT_EQ(run.Out, "");
    const std::vector<std::string> lines = Lines(run.Err);
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    EXPECT_TRUE(last.starts_with("sharelock-check: ")) << run.Err;
    EXPECT_TRUE(last.find(ScratchNotPlainLine) != std::string::npos ||
                last.find(" refused " + Scratch + ": not a regular file with exactly one link") !=
                    std::string::npos ||
                last.find(" refused a request: " + Scratch +
                          ": not a regular file with exactly one link") != std::string::npos ||
                // A swap that comes while the token is still being read back.
                last.find(" refused to read the token: " + Scratch +
                          ": not a regular file with exactly one link") != std::string::npos)
        << run.Err;
    EXPECT_TRUE(std::filesystem::is_empty(served_.Path()));
  }
}

}  // namespace
