// A folder that cannot be used: exit 2 and one clear line, nothing checked
// and nothing left behind.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::test_support;

namespace {

// Gives the checker a folder it must turn down and compares the whole outcome, so one extra line
// on either stream fails the test. The command and the folder are passed apart because
// AsOrdinaryUser may wrap the command, while the message still has to name the folder.
// ExpectRefused does not look inside the folder; tests that care about leftovers count its entries
// afterwards.
void ExpectRefused(const std::vector<std::string>& command, const std::string& folder,
                   const std::string& why) {
  const ProgramRun run = RunProgram(command);
  EXPECT_EQ(run.ExitStatus, 2) << run.Out << run.Err;
  EXPECT_EQ(run.Err, "sharelock-check: " + folder + ": " + why + "\n");
  EXPECT_EQ(run.Out, "");
}

TEST(UnusableFolder, MissingOrNotAFolder) {
  TempFolder folder;
  const std::string missing = folder.PathOf("missing");
  ExpectRefused({CHECKER_PATH, missing}, missing, "no such folder");
  const std::string file = folder.PathOf("plain");
  std::ofstream(file) << "x";
  ExpectRefused({CHECKER_PATH, file}, file, "not a folder");
  // A path that goes through a plain file fails with ENOTDIR rather than ENOENT, so it gets
  // another message than a missing folder.
  ExpectRefused({CHECKER_PATH, folder.PathOf("plain/below")}, folder.PathOf("plain/below"),
                "cannot reach it: Not a directory");
}

// A small tmpfs of its own: read-only, or with every block taken.
TEST(UnusableFolder, ReadOnlyOrFullFileSystem) {
  const struct {
    unsigned long Flags;
    std::string Why;
  } cases[] = {
      {MS_RDONLY, "cannot create a file in it: Read-only file system"},
      {0, "cannot write the checks' records in it: No space left on device"},
  };
  for (const auto& fileSystem : cases) {
    TempFolder folder;
    if (mount("tmpfs", folder.Path().c_str(), "tmpfs", fileSystem.Flags, "size=64k") != 0) {
      GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // 64 * 1024 bytes match the mount's size=64k and leave no block free. The read-only mount
    // could not take this file.
    if (fileSystem.Flags == 0) {
      std::ofstream(folder.PathOf("filler")) << std::string(64 * 1024, 'x');
    }
    ExpectRefused({CHECKER_PATH, folder.Path()}, folder.Path(), fileSystem.Why);
    // Counted before the umount, which would uncover the directory beneath. The full mount holds
    // just the filler, hence 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}),
              fileSystem.Flags == 0 ? 1 : 0);
    umount(folder.Path().c_str());
  }
}

// Root may write anywhere; as root, the checker runs as nobody.
TEST(UnusableFolder, FolderWithoutWritePermission) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
  const std::vector<std::string> command = AsOrdinaryUser({CHECKER_PATH, folder.Path()});
  // A trial run first, so that a checker which nobody cannot start skips the test instead of
  // failing it.
  if (CouldNotStart(RunProgram(command))) {
    GTEST_SKIP() << "nobody may not run the checker where it was built";
  }
  ExpectRefused(command, folder.Path(), "cannot create a file in it: Permission denied");
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(UnusableFolder, HelpIsNoFolder) {
  const ProgramRun run = RunProgram({CHECKER_PATH, "--help"});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_TRUE(run.Out.starts_with("Usage: sharelock-check [--json] [--junit FILE]")) << run.Out;
  EXPECT_EQ(run.Err, "");
}

}  // namespace
