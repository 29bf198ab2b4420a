// A copy whose file server dropped its open while it held a record (NFSv4
// after a cut longer than the lease), in its terminal: the program built
// with its data-file reads and writes refused while a file exists, as that
// server's client refuses them. Each command says so (57), the Unlock
// too, also once the server answers again, until the file is opened again;
// the record asked for stays on row 3.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/sharelock_copy.h"

using namespace sharelock::test_support;

namespace {

constexpr int LostOpen = 57;

TEST(LostOpen, EveryCommandSaysSoUntilTheFileIsOpenedAgain) {
  DataFolder folder;
  const std::string lost = folder.Path + "/lost";
  SharelockCopy copy("L", folder, LOST_OPEN_BINARY, {"SHARELOCK_LOSE_OPEN=" + lost});
  ASSERT_TRUE(copy.Started()) << copy.Terminal.Screen();
  ASSERT_TRUE(copy.Opens("data.dat", "e", "s"));
  ASSERT_TRUE(copy.Writes(1, "mine"));
  ASSERT_TRUE(copy.Locks(1));

  std::ofstream{lost};
  copy.Type("u");
  EXPECT_EQ(copy.Error(), LostOpen) << copy.Terminal.Screen();
  EXPECT_TRUE(copy.ShowsStatus(3, "Locked Record Number:  1")) << copy.Terminal.Screen();
  copy.StartWrite("2", "theirs?");
  EXPECT_EQ(copy.Error(), LostOpen);
  std::filesystem::remove(lost);
  copy.StartRead("1");
  EXPECT_EQ(copy.Error(), LostOpen);
  EXPECT_EQ(folder.Bytes("DATA.DAT"), "mine" + std::string(46, ' '));

  ASSERT_TRUE(copy.Closes());
  ASSERT_TRUE(copy.Opens("data.dat", "e", "s"));
  EXPECT_EQ(copy.Reads(1), "mine" + std::string(46, ' '));
  copy.Type("q");
  EXPECT_EQ(copy.Terminal.WaitForExit(), 0);
}

}  // namespace
