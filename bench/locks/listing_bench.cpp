// sharelock-locks on a large local file (1 GB, sparse) while a child process
// holds N record locks (every other record, so that none join) and one
// sharing mode: the whole listing, and the exact lock-test search another
// machine's locks are found with over NFS, which costs two tests per lock.
//
//   build/bench/locks/lister_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "locks/listing.h"
#include "platform/files/reserved_bytes.h"
#include "tests/support/common/holding_child.h"
#include "tests/support/common/lock_take.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::locks;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

constexpr off_t LargeFile = off_t{1} << 30;

// The folder goes with the holder.
struct Holder {
  std::unique_ptr<TempFolder> Folder;
  std::string Path;
  std::unique_ptr<HoldingChild> Child;
};

// A child that holds the locks until it is released; nothing when it could
// not.
std::optional<Holder> StartHolder(int locks) {
  Holder holder;
  holder.Folder = std::make_unique<TempFolder>();
  holder.Path = holder.Folder->PathOf("BIG.DAT");
  holder.Child = std::make_unique<HoldingChild>([&](int) {
    const int file = open(holder.Path.c_str(), O_RDWR | O_CREAT, 0600);
    bool taken = file >= 0 && ftruncate(file, LargeFile) == 0 &&
                 Take(file, F_OFD_SETLK, F_RDLCK, static_cast<off_t>(HasReadMarker), 2);
    for (int record = 0; taken && record < locks; ++record) {
      taken = Take(file, F_OFD_SETLK, F_WRLCK, off_t{100} * record, 50);
    }
    return taken;
  });
  if (!holder.Child->Took()) return std::nullopt;
  return holder;
}

struct Setting {
  Holder Held;
  ListedFile File;
};

// The holder of the benchmark's locks, and its file opened for listing; the
// benchmark is skipped without them.
std::optional<Setting> Prepare(benchmark::State& state) {
  auto holder = StartHolder(static_cast<int>(state.range(0)));
  if (!holder) {
    state.SkipWithError("no holder");
    return std::nullopt;
  }
  std::string problem;
  auto file = OpenForListing(holder->Path, problem);
  if (!file) {
    state.SkipWithError(problem.c_str());
    return std::nullopt;
  }
  return Setting{std::move(*holder), std::move(*file)};
}

void ListingOfALargeFile(benchmark::State& state) {
  const auto setting = Prepare(state);
  if (!setting) return;
  std::size_t records = 0;
  for (auto _ : state) records = ListLocks(setting->File).Records.size();
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(ListingOfALargeFile)->Arg(0)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void ExactLockTestSearch(benchmark::State& state) {
  const auto setting = Prepare(state);
  if (!setting) return;
  std::size_t found = 0;
  bool cut = false;
  for (auto _ : state) {
    const auto walk = WalkWithLockTest(setting->File.File.Get(),
                                       std::chrono::steady_clock::now() + std::chrono::seconds(60));
    found = walk.Found.size();
    cut = walk.CutAt.has_value();
  }
  state.counters["found"] = static_cast<double>(found);
  if (cut) state.SkipWithError("the search was cut");
}
BENCHMARK(ExactLockTestSearch)->Arg(0)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
