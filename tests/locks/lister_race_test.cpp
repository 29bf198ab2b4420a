// The lister beside copies racing on one file: copies lock, write and read
// a contested record while others open, use and close the file with records
// no one else touches. Listing again and again meanwhile, the lister never
// makes an open, read, write or lock of theirs fail.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "locks/listing.h"
#include "platform/files/shared_file.h"
#include "platform/run_error.h"
#include "tests/support/common/child_copy.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::locks;
using namespace sharelock::files;
using namespace sharelock;
using namespace sharelock::test_support;

namespace {

constexpr std::int32_t Contested = 2;
constexpr auto RaceTime = std::chrono::milliseconds(800);

struct Tally {
  std::atomic<int> Faults;
  std::atomic<int> LoneRounds;
  std::atomic<int> ContestedLocks;
  std::atomic<int> Listings;
};

bool Running(std::chrono::steady_clock::time_point end) {
  return std::chrono::steady_clock::now() < end;
}

// Any refusal here is a fault: no one else uses this record, every open
// shares the file.
int LoneCopy(const std::string& path, std::int32_t record, Tally& tally) {
  const auto end = std::chrono::steady_clock::now() + RaceTime;
  std::string bytes;
  while (Running(end)) {
    try {
      OpenRecordFile(path, DataFile, 50, FileAccess::ReadWrite, FileDeny::None);
      WriteRecord(DataFile, record, std::string(50, 'L'));
      LockRecord(DataFile, record);
      ReadRecord(DataFile, record, bytes);
      WriteRecord(DataFile, record, std::string(50, 'M'));
      UnlockRecord(DataFile, record);
      ReadRecord(DataFile, record, bytes);
      CloseRecordFile(DataFile);
      ++tally.LoneRounds;
    } catch (const RunError&) {
      ++tally.Faults;
      CloseAllFiles();
    }
  }
  return 0;
}

// 70 is the other contender's lock; anything else is a fault.
int ContestingCopy(const std::string& path, Tally& tally) {
  OpenRecordFile(path, DataFile, 50, FileAccess::ReadWrite, FileDeny::None);
  const auto end = std::chrono::steady_clock::now() + RaceTime;
  std::string bytes;
  while (Running(end)) {
    try {
      LockRecord(DataFile, Contested);
    } catch (const RunError& error) {
      if (error.Number != 70) ++tally.Faults;
      continue;
    }
    try {
      ++tally.ContestedLocks;
      WriteRecord(DataFile, Contested, std::string(50, 'C'));
      ReadRecord(DataFile, Contested, bytes);
      UnlockRecord(DataFile, Contested);
    } catch (const RunError&) {
      ++tally.Faults;
    }
  }
  return 0;
}

int Lister(const std::string& path, Tally& tally) {
  const auto end = std::chrono::steady_clock::now() + RaceTime;
  std::string problem;
  const auto file = OpenForListing(path, problem);
  if (!file) return 1;
  while (Running(end)) {
    ListLocks(*file);
    ++tally.Listings;
  }
  return 0;
}

TEST(ListerBesideARace, NoCopyIsRefusedBecauseOfIt) {
  TempFolder folder;
  const std::string path = folder.PathOf("race.dat");
  PutFileBytes(path, std::string(250, '.'));
  void* shared =
      mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Tally& tally = *new (shared) Tally{};

  std::vector<pid_t> children;
  for (int lister = 0; lister < 2; ++lister) {
    children.push_back(StartChild([&] { return Lister(path, tally); }));
  }
  for (std::int32_t record : {4, 5}) {
    children.push_back(StartChild([&] { return LoneCopy(path, record, tally); }));
  }
  for (int contender = 0; contender < 2; ++contender) {
    children.push_back(StartChild([&] { return ContestingCopy(path, tally); }));
  }
  for (const pid_t child : children) EXPECT_EQ(ExitStatusOf(child), 0);

  EXPECT_EQ(tally.Faults, 0);
  EXPECT_GT(tally.LoneRounds, 0);
  EXPECT_GT(tally.ContestedLocks, 0);
  EXPECT_GT(tally.Listings, 0);
  munmap(shared, sizeof(Tally));
}

}  // namespace
