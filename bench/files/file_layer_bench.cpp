// The file layer's cost per record beside the system calls it cannot do
// without, and how that cost grows with other opens of the file and with
// locks held.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/files/reserved_bytes.h"
#include "platform/files/shared_file.h"
#include "platform/slow_calls/slow_calls.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::slow_calls;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

constexpr int DataFile = DataFileNumber;
constexpr int Records = 1000;
constexpr std::int32_t Record = 7;
constexpr auto RecordAt = static_cast<off_t>(RecordStart(Record));

// A data file of 1000 records in a fresh folder, gone with the fixture.
class DataFolder {
 public:
  DataFolder() : path_(folder_.PathOf("bench.dat")) {
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string records(Records * RecordLength, 'r');
    if (write(file, records.data(), records.size()) < 0) std::abort();
    close(file);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;
  ~DataFolder() { CloseAllFiles(); }
  const std::string& Folder() const { return folder_.Path(); }
  const std::string& Path() const { return path_; }

  void Open(int fileNumber) {
    OpenRecordFile(path_, fileNumber, RecordLength, FileAccess::ReadWrite, FileDeny::None);
  }

 private:
  TempFolder folder_;
  std::string path_;
};

struct flock RecordLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = RecordAt;
  lock.l_len = RecordLength;
  return lock;
}

// The floor: the system calls alone on a descriptor of the same file.

void RawRead(benchmark::State& state) {
  DataFolder data;
  const int file = open(data.Path().c_str(), O_RDWR | O_CLOEXEC);
  char buffer[RecordLength];
  for (auto _ : state) benchmark::DoNotOptimize(pread(file, buffer, RecordLength, RecordAt));
  close(file);
}
BENCHMARK(RawRead);

void RawWrite(benchmark::State& state) {
  DataFolder data;
  const int file = open(data.Path().c_str(), O_RDWR | O_CLOEXEC);
  const std::string record(RecordLength, 'w');
  for (auto _ : state) {
    benchmark::DoNotOptimize(pwrite(file, record.data(), RecordLength, RecordAt));
  }
  close(file);
}
BENCHMARK(RawWrite);

void RawLockUnlock(benchmark::State& state) {
  DataFolder data;
  const int file = open(data.Path().c_str(), O_RDWR | O_CLOEXEC);
  auto lock = RecordLock(F_WRLCK);
  auto unlock = RecordLock(F_UNLCK);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fcntl(file, F_OFD_SETLK, &lock));
    benchmark::DoNotOptimize(fcntl(file, F_OFD_SETLK, &unlock));
  }
  close(file);
}
BENCHMARK(RawLockUnlock);

// The system calls of the layer's own steps (shared_file.cpp), made
// directly: what is left of the layer's cost beside them is its
// bookkeeping. Every step holds the gate exclusively. A read or write
// outside the open's own locks asks whether another open holds the record
// with a test lock, released at once; inside them it asks the lock test. A
// write first reads back what the record held, to put it back should the
// disk fill; a lock and an unlock read the record to hear whether the
// server still knows the open, and an unlock first asks the lock test
// whether another open now holds the bytes.

struct flock GateLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(GateByte);
  lock.l_len = 1;
  return lock;
}

// The steps' descriptor and the requests they make, built once.
struct RawSteps {
  explicit RawSteps(const DataFolder& data) : File(open(data.Path().c_str(), O_RDWR | O_CLOEXEC)) {}
  RawSteps(const RawSteps&) = delete;
  RawSteps& operator=(const RawSteps&) = delete;
  ~RawSteps() { close(File); }

  void TakeGate() { benchmark::DoNotOptimize(fcntl(File, F_OFD_SETLK, &Gate)); }
  void ReleaseGate() { benchmark::DoNotOptimize(fcntl(File, F_OFD_SETLK, &Release)); }
  void TestLock() {
    benchmark::DoNotOptimize(fcntl(File, F_OFD_SETLK, &Lock));
    benchmark::DoNotOptimize(fcntl(File, F_OFD_SETLK, &Unlock));
  }
  void AskLockTest() {
    auto test = RecordLock(F_WRLCK);
    benchmark::DoNotOptimize(fcntl(File, F_OFD_GETLK, &test));
  }
  void ReadRecordBytes() { benchmark::DoNotOptimize(pread(File, Buffer, RecordLength, RecordAt)); }
  void WriteRecordBytes() {
    benchmark::DoNotOptimize(pwrite(File, Written.data(), RecordLength, RecordAt));
  }

  const int File;
  struct flock Gate = GateLock(F_WRLCK);
  struct flock Release = GateLock(F_UNLCK);
  struct flock Lock = RecordLock(F_WRLCK);
  struct flock Unlock = RecordLock(F_UNLCK);
  char Buffer[RecordLength]{};
  const std::string Written = std::string(RecordLength, 'w');
};

void RawStepsOfARead(benchmark::State& state) {
  DataFolder data;
  RawSteps steps(data);
  for (auto _ : state) {
    steps.TakeGate();
    steps.TestLock();
    steps.ReadRecordBytes();
    steps.ReleaseGate();
  }
}
BENCHMARK(RawStepsOfARead);

void RawStepsOfAWrite(benchmark::State& state) {
  DataFolder data;
  RawSteps steps(data);
  for (auto _ : state) {
    steps.TakeGate();
    steps.TestLock();
    steps.ReadRecordBytes();
    steps.WriteRecordBytes();
    steps.ReleaseGate();
  }
}
BENCHMARK(RawStepsOfAWrite);

void RawStepsOfAWriteInOwnLock(benchmark::State& state) {
  DataFolder data;
  RawSteps steps(data);
  benchmark::DoNotOptimize(fcntl(steps.File, F_OFD_SETLK, &steps.Lock));
  for (auto _ : state) {
    steps.TakeGate();
    steps.AskLockTest();
    steps.ReadRecordBytes();
    steps.WriteRecordBytes();
    steps.ReleaseGate();
  }
}
BENCHMARK(RawStepsOfAWriteInOwnLock);

void RawStepsOfALockAndUnlock(benchmark::State& state) {
  DataFolder data;
  RawSteps steps(data);
  for (auto _ : state) {
    steps.TakeGate();
    steps.ReadRecordBytes();
    benchmark::DoNotOptimize(fcntl(steps.File, F_OFD_SETLK, &steps.Lock));
    steps.ReleaseGate();
    steps.AskLockTest();
    steps.ReadRecordBytes();
    benchmark::DoNotOptimize(fcntl(steps.File, F_OFD_SETLK, &steps.Unlock));
  }
}
BENCHMARK(RawStepsOfALockAndUnlock);

// Through the layer.

void LayerRead(benchmark::State& state) {
  DataFolder data;
  data.Open(DataFile);
  std::string buffer;
  for (auto _ : state) ReadRecord(DataFile, Record, buffer);
}
BENCHMARK(LayerRead);

void LayerWrite(benchmark::State& state) {
  DataFolder data;
  data.Open(DataFile);
  const std::string record(RecordLength, 'w');
  for (auto _ : state) WriteRecord(DataFile, Record, record);
}
BENCHMARK(LayerWrite);

// Inside the copy's own lock the check asks the lock test once.
void LayerWriteInOwnLock(benchmark::State& state) {
  DataFolder data;
  data.Open(DataFile);
  LockRecord(DataFile, Record);
  const std::string record(RecordLength, 'w');
  for (auto _ : state) WriteRecord(DataFile, Record, record);
}
BENCHMARK(LayerWriteInOwnLock);

// As the interactive program runs it: each call watched, so that one that
// does not return is shown (slow_calls.h); no call here lasts long enough.
struct NeverShown final : SlowCallWatcher {
  void WhileSlow(std::chrono::steady_clock::time_point, int returnedFd) override {
    pollfd returned{returnedFd, POLLIN, 0};
    poll(&returned, 1, -1);
  }
};

void LayerReadWatched(benchmark::State& state) {
  DataFolder data;
  data.Open(DataFile);
  NeverShown watcher;
  SetSlowCallWatcher(&watcher);
  std::string buffer;
  for (auto _ : state) ReadRecord(DataFile, Record, buffer);
  SetSlowCallWatcher(nullptr);
}
BENCHMARK(LayerReadWatched);

void LayerLockUnlock(benchmark::State& state) {
  DataFolder data;
  data.Open(DataFile);
  for (auto _ : state) {
    LockRecord(DataFile, Record);
    UnlockRecord(DataFile, Record);
  }
}
BENCHMARK(LayerLockUnlock);

// An open by path beside the open of a name in a folder opened once, as
// the serving end and the checker's copies make it: what the look before
// the open and the refusal of links cost.

void OpenCloseByPath(benchmark::State& state) {
  DataFolder data;
  for (auto _ : state) {
    OpenRecordFileAtPath(data.Path(), DataFile, RecordLength, FileAccess::ReadWrite,
                         FileDeny::None);
    CloseRecordFile(DataFile);
  }
}
BENCHMARK(OpenCloseByPath);

void OpenCloseInFolder(benchmark::State& state) {
  DataFolder data;
  const int folder = open(data.Folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (auto _ : state) {
    OpenRecordFileInFolder(folder, "bench.dat", DataFile, RecordLength, FileAccess::ReadWrite,
                           FileDeny::None);
    CloseRecordFile(DataFile);
  }
  close(folder);
}
BENCHMARK(OpenCloseInFolder);

// Growth: N other opens of the file (each with its sharing markers; OFD
// locks of another open weigh on the kernel as another process's do).

void OpenCloseBesideOtherOpens(benchmark::State& state) {
  DataFolder data;
  for (int other = 1; other <= state.range(0); ++other) data.Open(100 + other);
  for (auto _ : state) {
    data.Open(DataFile);
    CloseRecordFile(DataFile);
  }
}
BENCHMARK(OpenCloseBesideOtherOpens)->Arg(1)->Arg(16)->Arg(256);

void ReadBesideOtherOpens(benchmark::State& state) {
  DataFolder data;
  for (int other = 1; other <= state.range(0); ++other) data.Open(100 + other);
  data.Open(DataFile);
  std::string buffer;
  for (auto _ : state) ReadRecord(DataFile, Record, buffer);
}
BENCHMARK(ReadBesideOtherOpens)->Arg(1)->Arg(16)->Arg(256);

// Growth: N records locked by another open, none of them the one read.
void ReadBesideOthersLocks(benchmark::State& state) {
  DataFolder data;
  data.Open(DataFile + 1);
  for (int locked = 1; locked <= state.range(0); ++locked) {
    LockRecord(DataFile + 1, Record + 2 * locked);
  }
  data.Open(DataFile);
  std::string buffer;
  for (auto _ : state) ReadRecord(DataFile, Record, buffer);
}
BENCHMARK(ReadBesideOthersLocks)->Arg(1)->Arg(16)->Arg(256);

// Growth: N records already locked by this open, in its own table too.
void LockUnlockBesideOwnLocks(benchmark::State& state) {
  DataFolder data;
  data.Open(DataFile);
  for (int locked = 1; locked <= state.range(0); ++locked) {
    LockRecord(DataFile, Record + 2 * locked);
  }
  for (auto _ : state) {
    LockRecord(DataFile, Record);
    UnlockRecord(DataFile, Record);
  }
}
BENCHMARK(LockUnlockBesideOwnLocks)->Arg(1)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
