// A call made aside that takes longer than its caller may wait (a folder on
// a server that is not the one watched): the caller goes on without its
// answer, and the process aside, finding it not taken, undoes what it did.

#include "check/peer/aside_hand_over.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/common/temp_folder.h"

namespace {

using namespace sharelock::peer;
using namespace sharelock::test_support;

std::string Undone;

TEST(AsideCall, OneThatOutlastsItsLongestIsLeftAndUndoesWhatItDid) {
  TempFolder folder;
  Undone = folder.PathOf("undone");
  const HandedOver handed = CallAsideHandingOver(
      {[](std::string& bytes, int&) {
         std::this_thread::sleep_for(std::chrono::seconds(2));
         bytes = "late";
       },
       [] { close(open(Undone.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); }, nullptr},
      60, 0.2);
  EXPECT_FALSE(handed.Answered);
  EXPECT_EQ(handed.Bytes, "");
  EXPECT_EQ(handed.ServerSilentSince, 0) << "no server was silent";
  // The process aside ends once it finds its answer not taken.
  for (int wait = 0; wait < 300 && !std::filesystem::exists(Undone); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::exists(Undone));

  const HandedOver quick = CallAsideHandingOver(
      {[](std::string& bytes, int&) { bytes = "soon"; }, nullptr, nullptr}, 60, 30);
  EXPECT_TRUE(quick.Answered);
  EXPECT_EQ(quick.Bytes, "soon");
}

}  // namespace
