// What Open, Read, Write, Lock and Unlock of record 1 cost as single system
// calls on a mount, to set beside what the program takes for them: the
// median of ROUNDS rounds, in milliseconds, on one line. The file is opened
// as the program opens it (without the client's cache on NFS and SMB); the
// read and write through the cache follow, for what bypassing it costs.
//
//   raw_calls FILE ROUNDS
//   -> open MS read MS write MS lock MS unlock MS cached-read MS cached-write MS

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/data_file.h"
#include "platform/files/uncached_io.h"

using namespace sharelock::files;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "raw_calls: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

double Timed(const std::function<void()>& call) {
  const auto started = Clock::now();
  call();
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

void Lock(int descriptor, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = RecordLength;
  if (fcntl(descriptor, F_OFD_SETLK, &request) != 0) Fail("F_OFD_SETLK");
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 0;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: raw_calls FILE ROUNDS\n");
    return 64;
  }
  const char* names[] = {"open", "read", "write", "lock", "unlock", "cached-read", "cached-write"};
  std::array<std::vector<double>, 7> times;
  char record[RecordLength];
  std::memset(record, 'r', sizeof record);
  for (int round = 0; round < rounds; ++round) {
    int descriptor = -1;
    times[0].push_back(Timed([&] {
      descriptor = open(argv[1], O_RDWR | O_CREAT | UncachedOpenFlag(argv[1]), 0666);
      if (descriptor < 0) Fail("open");
    }));
    times[1].push_back(Timed([&] {
      if (pread(descriptor, record, sizeof record, 0) < 0) Fail("pread");
    }));
    times[2].push_back(Timed([&] {
      if (pwrite(descriptor, record, sizeof record, 0) != sizeof record) Fail("pwrite");
    }));
    times[3].push_back(Timed([&] { Lock(descriptor, F_WRLCK); }));
    times[4].push_back(Timed([&] { Lock(descriptor, F_UNLCK); }));
    close(descriptor);
    descriptor = open(argv[1], O_RDWR);
    if (descriptor < 0) Fail("open");
    times[5].push_back(Timed([&] {
      if (pread(descriptor, record, sizeof record, 0) < 0) Fail("pread");
    }));
    times[6].push_back(Timed([&] {
      if (pwrite(descriptor, record, sizeof record, 0) != sizeof record) Fail("pwrite");
    }));
    close(descriptor);
  }
  for (std::size_t i = 0; i < times.size(); ++i) {
    std::printf("%s%s %.1f", i ? " " : "", names[i], Median(times[i]));
  }
  std::printf("\n");
  return 0;
}
