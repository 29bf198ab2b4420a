// The soak's judge on histories as long as soaks of 1, 10 and 40 minutes of
// 8 copies on a local folder (about 95 operations a second each), and the
// reading of a saved one. The histories are made by the copies' own random
// streams against a model file system that keeps every rule, each operation
// taking effect at one moment inside its own request and answer, so the
// judge walks a clean history in full and must find nothing.
//
//   build/bench/check/soak_judge_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "check/checks/sharing_rule.h"
#include "check/soak/soak_history.h"
#include "check/soak/soak_judge.h"
#include "check/soak/soak_stream.h"
#include "platform/files/error_numbers.h"

using namespace sharelock::check;
using namespace sharelock::peer;
using namespace sharelock::files;

namespace {

constexpr int Copies = 8;
constexpr int Files = 2;
constexpr double OperationsPerCopySecond = 95;

struct ModelFile {
  std::map<int, OpenMode> Opens;                      // by copy
  std::map<int, int> Locks;                           // record: holder
  std::map<int, std::pair<int, std::int64_t>> Bytes;  // record: writer, sequence
};

// Carries out an operation at once against the model: what a file system
// that keeps the rules answers.
void Apply(std::vector<ModelFile>& files, SoakOp& op) {
  ModelFile& file = files.at(static_cast<std::size_t>(op.File - 1));
  const auto lockedByOther = [&] {
    const auto lock = file.Locks.find(op.Record);
    return lock != file.Locks.end() && lock->second != op.Copy;
  };
  switch (op.Action) {
    case PeerAction::OpenPath:
      for (const auto& [copy, mode] : file.Opens) {
        if (!OpensCoexist(mode, op.Mode)) op.Error = PermissionDenied;
      }
      if (op.Error == 0) file.Opens[op.Copy] = op.Mode;
      break;
    case PeerAction::Close:
      file.Opens.erase(op.Copy);
      std::erase_if(file.Locks, [&](const auto& lock) { return lock.second == op.Copy; });
      break;
    case PeerAction::Lock:
      if (file.Locks.contains(op.Record)) {
        op.Error = PermissionDenied;
      } else {
        file.Locks[op.Record] = op.Copy;
      }
      break;
    case PeerAction::Unlock:
      if (lockedByOther() || !file.Locks.contains(op.Record)) {
        op.Error = PermissionDenied;
      } else {
        file.Locks.erase(op.Record);
      }
      break;
    case PeerAction::Read:
      if (lockedByOther()) {
        op.Error = PermissionDenied;
      } else if (const auto bytes = file.Bytes.find(op.Record); bytes != file.Bytes.end()) {
        op.Writer = bytes->second.first;
        op.Sequence = bytes->second.second;
      } else {
        op.Writer = NeverWritten;
      }
      break;
    case PeerAction::Write:
      if (lockedByOther()) {
        op.Error = PermissionDenied;
      } else {
        file.Bytes[op.Record] = {op.Copy, op.Sequence};
      }
      break;
    default:
      break;
  }
}

SoakHistory CleanHistory(double minutes) {
  SoakHistory history;
  history.Machines = {"here", "ws2"};
  history.Files = Files;
  history.Records = SoakRecords;
  std::vector<CopyStream> streams;
  std::vector<std::int64_t> nextAt(Copies, 0);
  for (int copy = 0; copy < Copies; ++copy) {
    history.Copies.push_back({copy % 2});
    streams.push_back(NewStream(1, copy));
  }
  std::vector<ModelFile> files(Files);
  std::mt19937 random(2);
  std::uniform_int_distribution<std::int64_t> latency(20, 400);  // microseconds
  const auto wanted = static_cast<std::size_t>(minutes * 60 * Copies * OperationsPerCopySecond);
  const std::int64_t gap = static_cast<std::int64_t>(1e6 / OperationsPerCopySecond);
  while (history.Ops.size() < wanted) {
    // The copy whose request comes next takes effect next.
    const auto copy =
        static_cast<int>(std::min_element(nextAt.begin(), nextAt.end()) - nextAt.begin());
    SoakOp op = NextOperation(streams[copy], copy, Files, false);
    op.Start = nextAt[copy];
    const std::int64_t effect = op.Start + latency(random);
    op.End = effect + latency(random);
    Apply(files, op);
    Answered(streams[copy], op);
    history.Ops.push_back(op);
    nextAt[copy] = op.End + std::uniform_int_distribution<std::int64_t>(0, 2 * gap)(random);
  }
  std::sort(history.Ops.begin(), history.Ops.end(),
            [](const SoakOp& a, const SoakOp& b) { return a.Start < b.Start; });
  history.Microseconds = history.Ops.back().End;
  return history;
}

void JudgeASoak(benchmark::State& state) {
  const SoakHistory history = CleanHistory(static_cast<double>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    found = JudgeHistory(history).size();
    benchmark::DoNotOptimize(found);
  }
  if (found != 0) state.SkipWithError("the judge found a violation in a clean history");
  state.counters["operations"] = static_cast<double>(history.Ops.size());
  state.counters["ns_per_op"] = benchmark::Counter(
      static_cast<double>(history.Ops.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ReadASavedSoak(benchmark::State& state) {
  const std::string lines = HistoryLines(CleanHistory(static_cast<double>(state.range(0))));
  SoakHistory read;
  for (auto _ : state) {
    std::string problem;
    if (!ReadHistoryLines(lines, read, problem)) state.SkipWithError("not read back");
  }
  state.counters["operations"] = static_cast<double>(read.Ops.size());
  state.counters["megabytes"] = static_cast<double>(lines.size()) / 1e6;
}

// Minutes of 8 copies.
BENCHMARK(JudgeASoak)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadASavedSoak)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
