// Two real copies of sharelock in their own terminals: the listing names
// each one's mode and record by its PID, its command with the copy's tag
// and its user, and forgets a copy that quits or is killed.

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include "tests/e2e/sharelock_copy.h"
#include "tests/locks/lister_run.h"

using namespace sharelock::test_support;

namespace {

std::string ThisUser() {
  const passwd* entry = getpwuid(geteuid());
  // A user id without a passwd entry is compared as its number.
  return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

// A failed ASSERT in here leaves this helper alone; the calling test records the failure and goes
// on with its next check.
void ExpectProcess(const nlohmann::json& holder, const SharelockCopy& copy, const char* command) {
  ASSERT_EQ(holder["machine"], "this");
  ASSERT_EQ(holder["processes"].size(), 1u) << holder.dump();
  const auto& process = holder["processes"][0];
  EXPECT_EQ(process["pid"], copy.Terminal.Pid());
  EXPECT_EQ(process["command"], command);
  EXPECT_EQ(process["user"], ThisUser());
}

TEST(RealCopies, EachCopyByItsPidTagAndUserUntilItIsGone) {
  DataFolder folder;
  // 150 bytes make three records of 50, so records 2 and 3 both lie inside the file.
  folder.Put("DATA.DAT", std::string(150, '.'));
  const std::string path = folder.Path + "/DATA.DAT";
  SharelockCopy a{"A", folder};
  SharelockCopy b{"B", folder};
  ASSERT_TRUE(a.Started());
  ASSERT_TRUE(b.Started());
  // The copies open with different access, E and R, so that ModesWith can tell whose mode is
  // whose.
  ASSERT_TRUE(a.Opens("data.dat", "e", "s"));
  ASSERT_TRUE(b.Opens("data.dat", "r", "s"));
  ASSERT_TRUE(a.Locks(2));
  ASSERT_TRUE(b.Locks(3));

  nlohmann::json listing = ListedJson(path);
  const auto modesOfA = ModesWith(listing, "E", "S");
  const auto modesOfB = ModesWith(listing, "R", "S");
  ASSERT_EQ(modesOfA.size(), 1u) << listing.dump();
  ASSERT_EQ(modesOfB.size(), 1u) << listing.dump();
  ExpectProcess(modesOfA[0]["holders"][0], a, "sharelock A");
  ExpectProcess(modesOfB[0]["holders"][0], b, "sharelock B");
  ASSERT_EQ(RecordsFrom(listing, 2).size(), 1u);
  ASSERT_EQ(RecordsFrom(listing, 3).size(), 1u);
  ExpectProcess(RecordsFrom(listing, 2)[0]["holder"], a, "sharelock A");
  ExpectProcess(RecordsFrom(listing, 3)[0]["holder"], b, "sharelock B");
  const ProgramRun text = ListedText(path);
  EXPECT_NE(text.Out.find("PID " + std::to_string(a.Terminal.Pid()) + " sharelock A (" +
                          ThisUser() + ")"),
            std::string::npos)
      << text.Out;

  // A quits by itself, and the wait for its exit comes before the new listing, so its locks must
  // be gone by then. B's mode and record must still be there: one copy's end takes nothing from
  // the other.
  a.Type("q");
  ASSERT_EQ(a.Terminal.WaitForExit(), 0);
  listing = ListedJson(path);
  EXPECT_TRUE(ModesWith(listing, "E", "S").empty()) << listing.dump();
  EXPECT_TRUE(RecordsFrom(listing, 2).empty()) << listing.dump();
  EXPECT_EQ(ModesWith(listing, "R", "S").size(), 1u);
  EXPECT_EQ(RecordsFrom(listing, 3).size(), 1u);

  b.Terminal.Signal(SIGKILL);
  // A killed copy runs no cleanup of its own, so the kernel drops its locks as the process ends.
  // The expected status is 128 + 9 = 137.
  ASSERT_EQ(b.Terminal.WaitForExit(), 128 + SIGKILL);
  listing = ListedJson(path);
  EXPECT_TRUE(listing["modes"].empty()) << listing.dump();
  EXPECT_TRUE(listing["lockedRecords"].empty()) << listing.dump();
}

}  // namespace
