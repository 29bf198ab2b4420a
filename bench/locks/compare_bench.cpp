// sharelock-locks beside lslocks and cat /proc/locks, each run as a whole
// process, on one file that a holder keeps 1 to 100,000 record locks on
// (and one sharing mode), with the rest of the machine quiet, with a lock
// on another file taken and dropped without end, or with 1,000 other files
// locked. Then the cost to others: how long another process's lock and
// unlock of its own file take while each command runs again and again.
//
//   build/bench/locks/lister_compare_bench
//
// The figures are wall time per run (manual time) and the run's CPU time
// (the counter cpu_ms). As root sharelock-locks sees every process and
// reads no lock table; as an ordinary user it reads /proc/locks (twice
// where it comes in several reads). Run as root, the cases with user:1 run
// each command as nobody, so that the holder, root's, is one whose
// descriptors may not be looked at.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/reserved_bytes.h"
#include "tests/support/common/holding_child.h"
#include "tests/support/common/lock_take.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

enum Background { Quiet, Churning, ThousandFiles };

enum RunAs { TheBenchsUser, Nobody };

constexpr uid_t NobodysId = 65534;

const char* const Commands[][3] = {
    {"sharelock-locks", SHARELOCK_LOCKS_BINARY, nullptr},
    {"lslocks", "/usr/bin/lslocks", nullptr},
    {"cat /proc/locks", "/bin/cat", "/proc/locks"},
    {"true", "/bin/true", nullptr},  // what running any process again and again costs
};

// A child that takes and drops a lock on a file of its own without end.
std::optional<pid_t> StartChurner(const std::string& folder) {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int file = open((folder + "/churn").c_str(), O_RDWR | O_CREAT, 0600);
    while (file >= 0 && Take(file, F_OFD_SETLK, F_WRLCK, 0, 1) &&
           Take(file, F_OFD_SETLK, F_UNLCK, 0, 1)) {
    }
    _exit(1);
  }
  if (child < 0) return std::nullopt;
  return child;
}

void Stop(std::vector<pid_t>& children) {
  for (const pid_t child : children) kill(child, SIGKILL);
  for (const pid_t child : children) waitpid(child, nullptr, 0);
  children.clear();
}

// The file and the child that holds its locks, kept from one case to the
// next with as many locks: each lock taken walks every lock of the file, so
// that 100,000 take minutes.
struct HeldFile {
  int Locks = -1;
  std::unique_ptr<TempFolder> Made;
  std::string Folder;
  std::string Path;
  std::unique_ptr<HoldingChild> Holder;

  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() { Release(); }

  void Release() {
    Holder.reset();
    Made.reset();
    Folder.clear();
    Locks = -1;
  }

  bool Start(int locks) {
    Made = std::make_unique<TempFolder>();
    Folder = Made->Path();
    Path = Made->PathOf("BIG.DAT");
    // Readable by everyone, for the runs as nobody.
    if (chmod(Folder.c_str(), 0755) != 0) return false;
    Holder = std::make_unique<HoldingChild>([&](int) {
      const int file = open(Path.c_str(), O_RDWR | O_CREAT, 0644);
      bool taken =
          file >= 0 && Take(file, F_OFD_SETLK, F_RDLCK, static_cast<off_t>(HasReadMarker), 2);
      // Every other record, so that none joins another.
      for (int record = locks - 1; taken && record >= 0; --record) {
        taken = Take(file, F_OFD_SETLK, F_WRLCK, off_t{100} * record, 50);
      }
      return taken;
    });
    if (!Holder->Took()) return false;
    Locks = locks;
    return true;
  }
};

HeldFile* FileWith(int locks) {
  static HeldFile held;
  if (held.Locks != locks) {
    held.Release();
    if (!held.Start(locks)) return nullptr;
  }
  return &held;
}

// The held file and what makes the background of one case.
struct Scene {
  HeldFile* File = nullptr;
  std::string Path;
  std::string Folder;
  std::unique_ptr<HoldingChild> Others;
  std::vector<pid_t> Children;  // killed at the end

  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() { Stop(Children); }

  bool Start(int locks, Background background) {
    File = FileWith(locks);
    if (File == nullptr) return false;
    Path = File->Path;
    Folder = File->Folder;
    if (background == ThousandFiles) {
      Others = std::make_unique<HoldingChild>([&](int) {
        for (int other = 0; other < 1000; ++other) {
          const std::string name = Folder + "/other" + std::to_string(other);
          const int file = open(name.c_str(), O_RDWR | O_CREAT, 0600);
          if (file < 0 || !Take(file, F_OFD_SETLK, F_RDLCK, 0, 1)) return false;
        }
        return true;
      });
      if (!Others->Took()) return false;
    }
    if (background == Churning) {
      const auto churner = StartChurner(Folder);
      if (!churner) return false;
      Children.push_back(*churner);
    }
    return true;
  }
};

std::vector<const char*> CommandLine(int command, const std::string& path) {
  std::vector<const char*> words{Commands[command][1]};
  if (Commands[command][2] != nullptr) words.push_back(Commands[command][2]);
  if (command == 0) words.push_back(path.c_str());
  words.push_back(nullptr);
  return words;
}

// One run to its end, its output thrown away; its CPU seconds, or nothing
// when it did not run to a good end.
std::optional<double> RunOnce(const std::vector<const char*>& words, RunAs user = TheBenchsUser) {
  const pid_t child = fork();
  if (child == 0) {
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    if (user == Nobody &&
        (setgroups(0, nullptr) != 0 || setgid(NobodysId) != 0 || setuid(NobodysId) != 0)) {
      _exit(126);
    }
    execv(words[0], const_cast<char* const*>(words.data()));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Arguments: the command, the file's locks, the background, who runs it.
void Listing(benchmark::State& state) {
  const auto command = static_cast<int>(state.range(0));
  const auto user = static_cast<RunAs>(state.range(3));
  Scene scene;
  if (access(Commands[command][1], X_OK) != 0) {
    state.SkipWithError("the command is not installed");
    return;
  }
  if (user == Nobody && geteuid() != 0) {
    state.SkipWithError("only root may run it as nobody beside a holder of its own");
    return;
  }
  if (!scene.Start(static_cast<int>(state.range(1)), static_cast<Background>(state.range(2)))) {
    state.SkipWithError("the locks could not be taken");
    return;
  }
  const auto words = CommandLine(command, scene.Path);
  double cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto used = RunOnce(words, user);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!used) {
      state.SkipWithError("the command failed");
      return;
    }
    cpu += *used;
  }
  state.SetLabel(std::string(Commands[command][0]) + (user == Nobody ? " as nobody" : ""));
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void CasesWith(benchmark::internal::Benchmark* benchmark, int locks, RunAs user) {
  benchmark->ArgNames({"command", "locks", "background", "user"});
  for (const int background : {Quiet, Churning, ThousandFiles}) {
    for (int command = 0; command < 3; ++command) {
      benchmark->Args({command, locks, background, user});
    }
  }
}

void UpToTenThousand(benchmark::internal::Benchmark* benchmark) {
  for (const RunAs user : {TheBenchsUser, Nobody}) {
    for (const int locks : {1, 100, 10000}) CasesWith(benchmark, locks, user);
  }
}

void AHundredThousand(benchmark::internal::Benchmark* benchmark) {
  for (const RunAs user : {TheBenchsUser, Nobody}) CasesWith(benchmark, 100000, user);
}

// Each case set up once and run a fixed number of times: at 100,000 locks
// a run of lslocks takes most of a minute.
BENCHMARK(Listing)
    ->Apply(UpToTenThousand)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Listing)
    ->Apply(AHundredThousand)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: the command run again and again meanwhile (-1: none; 3:
// true, for what any process run so costs), the file's locks, who runs the
// command. Another process's lock and unlock of a file of its own (this
// one's), each iteration one pair.
void LockCallsBeside(benchmark::State& state) {
  const auto command = static_cast<int>(state.range(0));
  const auto user = static_cast<RunAs>(state.range(2));
  if (user == Nobody && geteuid() != 0) {
    state.SkipWithError("only root may run it as nobody beside a holder of its own");
    return;
  }
  Scene scene;
  if (!scene.Start(static_cast<int>(state.range(1)), Quiet)) {
    state.SkipWithError("the locks could not be taken");
    return;
  }
  // The lock calls on one processor and the command on the others, so that
  // what the calls lose is what the kernel makes them wait, not a share of
  // a processor.
  cpu_set_t all;
  if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) {
    state.SkipWithError("one processor only");
    return;
  }
  const int mine = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(mine, &one);
  cpu_set_t others = all;
  CPU_CLR(mine, &others);
  if (command >= 0) {
    const auto words = CommandLine(command, scene.Path);
    const pid_t runner = fork();
    if (runner == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      sched_setaffinity(0, sizeof others, &others);
      for (;;) RunOnce(words, user);
    }
    scene.Children.push_back(runner);
    state.SetLabel(std::string("beside ") + Commands[command][0] +
                   (user == Nobody ? " as nobody" : ""));
  } else {
    state.SetLabel("alone");
  }
  sched_setaffinity(0, sizeof one, &one);
  const int own = open((scene.Folder + "/own").c_str(), O_RDWR | O_CREAT, 0600);
  for (auto _ : state) {
    if (!Take(own, F_OFD_SETLK, F_WRLCK, 0, 1) || !Take(own, F_OFD_SETLK, F_UNLCK, 0, 1)) {
      state.SkipWithError("the lock call failed");
      break;
    }
  }
  close(own);
  sched_setaffinity(0, sizeof all, &all);
}
// As nobody, who may not look at the holder's descriptors, sharelock-locks
// reads the kernel's table as the others do.
void EachCommandByEachUser(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"command", "locks", "user"});
  benchmark->Args({-1, 10000, TheBenchsUser});
  for (const RunAs user : {TheBenchsUser, Nobody}) {
    for (int command = 0; command < 4; ++command) benchmark->Args({command, 10000, user});
  }
}

BENCHMARK(LockCallsBeside)->Apply(EachCommandByEachUser)->MinTime(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
