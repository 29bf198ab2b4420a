// The whole check of a local folder, the program started as a user starts
// it, pinned to one core; five runs, reported as their median, with the
// number of processes each run started.
//
//   build/bench/check/check_bench

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/common/temp_folder.h"

using namespace sharelock::test_support;

namespace {

// Runs the checker with --json on `folder`; its output, empty on failure.
std::string RunChecker(const std::string& folder, int& exitStatus) {
  const std::string command = std::string(CHECKER_PATH) + " --json '" + folder + "'";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  const int status = pclose(pipe);
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

int ProcessesStarted(const std::string& json) {
  const std::string key = "\"processes_started\": ";
  const std::size_t at = json.find(key);
  return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + key.size());
}

void PinToOneCore() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
}

void WholeCheckOfALocalFolder(benchmark::State& state) {
  PinToOneCore();
  const TempFolder folder;
  int processes = 0;
  for (auto _ : state) {
    int exitStatus = -1;
    const std::string json = RunChecker(folder.Path(), exitStatus);
    if (exitStatus != 0) {
      state.SkipWithError("a check failed");
      break;
    }
    processes = ProcessesStarted(json);
  }
  state.counters["processes_started"] = processes;
}

BENCHMARK(WholeCheckOfALocalFolder)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
