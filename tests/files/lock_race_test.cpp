// Copies racing for one record: some lock it, write their own pattern, read
// it back and unlock; others write it without a lock as fast as they can.
// No unlocked write may land inside a held lock, and no record is torn.
// The race runs until each kind of outcome has been seen, however slowly a
// loaded machine runs the copies.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/shared_file.h"
#include "platform/run_error.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/raised_error.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

constexpr std::int32_t Contested = 2;
constexpr int Lockers = 3;
constexpr int Writers = 4;
constexpr auto RaceTime = std::chrono::milliseconds(800);
// Only so that a race that never shows an outcome ends, and fails.
constexpr auto RaceBound = std::chrono::seconds(120);

struct Tally {
  std::atomic<int> LocksHeld;
  std::atomic<int> UnlockedWrites;
  std::atomic<int> Refusals;
  std::atomic<int> Faults;
  // A locker's step inside its own lock refused with 70 because another
  // copy's step held the gate past GateWaitMilliseconds (a loaded machine
  // can stop a process that long): the gate's documented bound, not a write
  // let into a lock.
  std::atomic<int> GateRefusals;
};

// Races on for RaceTime at least, and until locks were held, unlocked
// writes landed and some were refused.
class Race {
 public:
  explicit Race(const Tally& tally) : tally_(tally) {}
  bool On() const {
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ >= RaceBound) return false;
    return now - start_ < RaceTime || tally_.LocksHeld == 0 || tally_.UnlockedWrites == 0 ||
           tally_.Refusals == 0;
  }

 private:
  const Tally& tally_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Every byte the same: one writer's whole record.
std::string Pattern(char mark) { return std::string(50, mark); }
bool Whole(const std::string& record) {
  return record.size() == 50 && record.find_first_not_of(record[0]) == std::string::npos;
}

// The open takes the gate too: one refused for it is asked again.
void OpenShared(const std::string& path, Tally& tally) {
  for (;;) {
    try {
      OpenRecordFile(path, DataFile, 50, FileAccess::ReadWrite, FileDeny::None);
      return;
    } catch (const RunError& error) {
      if (error.Number != 70) throw;
      ++tally.GateRefusals;
    }
  }
}

// Inside its own lock only the gate refuses (70); the turn is then given
// up, and the lock released.
void HoldAndWrite(char mark, Tally& tally) {
  try {
    std::string before;
    ReadRecord(DataFile, Contested, before);
    if (!Whole(before)) ++tally.Faults;
    WriteRecord(DataFile, Contested, Pattern(mark));
    for (int check = 0; check < 3; ++check) {
      std::string after;
      ReadRecord(DataFile, Contested, after);
      if (after != Pattern(mark)) ++tally.Faults;
    }
  } catch (const RunError& error) {
    if (error.Number != 70) throw;
    ++tally.GateRefusals;
  }
  for (;;) {
    try {
      UnlockRecord(DataFile, Contested);
      return;
    } catch (const RunError& error) {
      if (error.Number != 70) throw;
      ++tally.GateRefusals;
    }
  }
}

int Locker(const std::string& path, char firstMark, Tally& tally) {
  OpenShared(path, tally);
  const Race race(tally);
  char mark = firstMark;
  while (race.On()) {
    try {
      LockRecord(DataFile, Contested);
    } catch (const RunError& error) {
      if (error.Number != 70) ++tally.Faults;
      continue;
    }
    ++tally.LocksHeld;
    HoldAndWrite(mark, tally);
    mark = static_cast<char>(mark == firstMark + 4 ? firstMark : mark + 1);
  }
  return 0;
}

int Writer(const std::string& path, char mark, Tally& tally) {
  OpenShared(path, tally);
  const Race race(tally);
  while (race.On()) {
    const int error = ErrorOf([&] { WriteRecord(DataFile, Contested, Pattern(mark)); });
    if (error == 0)
      ++tally.UnlockedWrites;
    else if (error == 70)
      ++tally.Refusals;
    else
      ++tally.Faults;
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
  return 0;
}

TEST(LockRace, NoUnlockedWriteLandsInAHeldLock) {
  TempFolder folder;
  const std::string path = folder.PathOf("race.dat");
  PutFileBytes(path, Pattern('.') + Pattern('.') + Pattern('.'));
  void* shared =
      mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Tally& tally = *new (shared) Tally{};

  std::vector<pid_t> children;
  for (int locker = 0; locker < Lockers; ++locker) {
    const char firstMark = static_cast<char>('A' + 5 * locker);
    children.push_back(StartChild([&] { return Locker(path, firstMark, tally); }));
  }
  for (int writer = 0; writer < Writers; ++writer) {
    const char mark = static_cast<char>('0' + writer);
    children.push_back(StartChild([&] { return Writer(path, mark, tally); }));
  }
  for (const pid_t child : children) EXPECT_EQ(ExitStatusOf(child), 0);

  EXPECT_EQ(tally.Faults, 0);
  EXPECT_GT(tally.LocksHeld, 0);
  EXPECT_GT(tally.UnlockedWrites, 0);
  EXPECT_GT(tally.Refusals, 0);
  const std::string bytes = FileBytes(path);
  EXPECT_EQ(bytes.size(), 150u);
  EXPECT_TRUE(Whole(bytes.substr(50, 50)));
  munmap(shared, sizeof(Tally));
}

}  // namespace
