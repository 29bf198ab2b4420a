// --watch: a new listing each time the locks change, with its time; plain
// lines (or JSON lines) when the output is no terminal, a redrawn screen on
// one; Ctrl+C ends it.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/locks/lister_run.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"
#include "tests/support/terminal_session.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

// Reads the watcher's output until it holds `count` times `text`; bounded.
bool ReadUntil(int out, std::string& seen, const std::string& text, int count = 1) {
  // One deadline for the whole call, however many reads it takes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto times = [&] {
    int found = 0;
    for (std::size_t at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1)) {
      ++found;
    }
    return found;
  };
  // Counts over all of seen, including what earlier calls read, so text that is already there
  // returns at once without a read.
  while (times() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{out, POLLIN, 0};
    // A poll that times out or is interrupted goes back to the deadline check above.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(out, buffer, sizeof buffer);
    // Zero is the end of the output: the watcher has gone, and the text can no longer come.
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

int Count(const std::string& text, char c) {
  return static_cast<int>(std::count(text.begin(), text.end(), c));
}

TEST(Watch, PlainLinesForEachChangeUntilCtrlC) {
  TempFolder folder;
  const std::string path = folder.PathOf("DATA.DAT");
  PutFileBytes(path, std::string(100, '.'));
  ChildCopy copy;
  ASSERT_EQ(copy.Open(path, FileAccess::ReadWrite, FileDeny::None), 0);

  RunningProgram watcher = StartProgram({ListerBinary(), "--watch", path});
  std::string seen;
  // The first listing must be out before the lock is taken, and each change must be shown before
  // the next is made. Otherwise a lock and its release could fall between two looks, and there
  // would be fewer than three listings.
  ASSERT_TRUE(ReadUntil(watcher.Out, seen, "Locked records: none")) << seen;
  ASSERT_EQ(copy.Lock(2), 0);
  ASSERT_TRUE(ReadUntil(watcher.Out, seen, "record 2 ")) << seen;
  ASSERT_EQ(copy.Unlock(2), 0);
  // Asks for two, because the first listing's line is still in seen.
  ASSERT_TRUE(ReadUntil(watcher.Out, seen, "Locked records: none", 2)) << seen;
  kill(watcher.Pid, SIGINT);
  const ProgramRun run = FinishProgram(watcher);
  // Adds what came after the last ReadUntil, so that the counts below cover the whole output.
  seen += run.Out;

  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Err, "");
  // Three listings, each after its time stamp; no escape sequence.
  int stamps = 0;
  for (std::size_t at = seen.find("--- "); at != std::string::npos;
       at = seen.find("--- ", at + 1)) {
    ++stamps;
  }
  EXPECT_EQ(stamps, 3) << seen;
  EXPECT_EQ(Count(seen, '\x1b'), 0);
}

TEST(Watch, OneJsonObjectPerChangeWithItsTime) {
  TempFolder folder;
  const std::string path = folder.PathOf("DATA.DAT");
  PutFileBytes(path, "");
  ChildCopy copy;
  RunningProgram watcher = StartProgram({ListerBinary(), "--watch", "--json", path});
  std::string seen;
  // Each listing is one line, so a newline marks a whole one. The copy opens the file only after
  // it, which is why the first listing must have no modes.
  ASSERT_TRUE(ReadUntil(watcher.Out, seen, "\n")) << seen;
  ASSERT_EQ(copy.Open(path, FileAccess::Read, FileDeny::Write), 0);
  ASSERT_TRUE(ReadUntil(watcher.Out, seen, "\n", 2)) << seen;
  kill(watcher.Pid, SIGTERM);
  const ProgramRun run = FinishProgram(watcher);
  // SIGTERM gives 128 + 15 = 143, while Ctrl+C's SIGINT counts as a normal end with 0.
  EXPECT_EQ(run.ExitStatus, 128 + SIGTERM);

  std::vector<nlohmann::json> listings;
  std::size_t start = 0;
  // Only text closed by a newline is parsed; a line still cut short at the end of seen is left
  // alone.
  for (std::size_t end = seen.find('\n'); end != std::string::npos; end = seen.find('\n', start)) {
    listings.push_back(nlohmann::json::parse(seen.substr(start, end - start)));
    start = end + 1;
  }
  ASSERT_GE(listings.size(), 2u);
  EXPECT_TRUE(listings[0]["modes"].empty());
  EXPECT_TRUE(listings[0]["time"].is_string());
  ASSERT_EQ(listings[1]["modes"].size(), 1u);
  EXPECT_EQ(listings[1]["modes"][0]["access"], "R");
  EXPECT_EQ(listings[1]["modes"][0]["lock"], "W");
}

TEST(Watch, AReaderThatGoesAwayEndsItAtOnce) {
  TempFolder folder;
  const std::string path = folder.PathOf("DATA.DAT");
  PutFileBytes(path, "");
  RunningProgram watcher = StartProgram({ListerBinary(), "--watch", path});
  std::string seen;
  ASSERT_TRUE(ReadUntil(watcher.Out, seen, "Locked records: none")) << seen;
  // Closes the pipe's read end. No lock changes after this, so the watcher must notice the closed
  // pipe without having a new listing to write.
  close(watcher.Out);
  int status = 0;
  pid_t ended = 0;
  // At most 100 looks 50 ms apart, about five seconds. WNOHANG returns 0 while the watcher still
  // runs, so a watcher that never ends fails the test instead of hanging it.
  for (int wait = 0; wait < 100 && ended == 0; ++wait) {
    ended = waitpid(watcher.Pid, &status, WNOHANG);
    if (ended == 0) usleep(50000);
  }
  if (ended == 0) kill(watcher.Pid, SIGKILL);
  ASSERT_EQ(ended, watcher.Pid) << "still watching with no one reading";
  // It must exit by itself with 1, not die of SIGPIPE.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  close(watcher.Err);
}

TEST(Watch, OnATerminalTheScreenIsRedrawn) {
  TempFolder folder;
  const std::string path = folder.PathOf("DATA.DAT");
  PutFileBytes(path, std::string(50, '.'));
  ChildCopy copy;
  // Opened before the watcher starts, so the first screen already shows the mode.
  ASSERT_EQ(copy.Open(path, FileAccess::ReadWrite, FileDeny::Read), 0);
  TerminalSession watcher(ListerBinary(), {"--watch", path});
  ASSERT_TRUE(watcher.WaitForText("Ctrl+C ends"));
  ASSERT_TRUE(watcher.WaitForText("Access=E Lock=R"));
  ASSERT_EQ(copy.Lock(1), 0);
  ASSERT_TRUE(watcher.WaitForText("record 1 ")) << watcher.Screen();
  // Position 0 means that the row starts with this text.
  EXPECT_EQ(watcher.Row(1).find("sharelock-locks --watch: changed at "), 0u) << watcher.Screen();
  // The copy's end drops its mode and its record lock together. The old record line must then
  // vanish from the screen, which it would not if listings were merely added below one another.
  copy.Kill();
  ASSERT_TRUE(watcher.WaitForText("Open modes: none held")) << watcher.Screen();
  EXPECT_EQ(watcher.Screen().find("record 1 "), std::string::npos) << watcher.Screen();
  watcher.PressCtrl('c');
  EXPECT_EQ(watcher.WaitForExit(), 0);
}

}  // namespace
