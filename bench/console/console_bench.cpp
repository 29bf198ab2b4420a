// The console on a real pseudo-terminal, read through libvterm:
//   Idle              an idle copy at the menu over 10 s: CPU ticks and wake-ups
//   KeyToScreen       a key written into the terminal until its changed cells
//                     are on the terminal's screen, median and 99th percentile
//   RawEchoFloor      the same for a minimal raw-mode echo program
//   BytesSent         bytes to the terminal for a menu cycle that changes
//                     nothing but the echo, for a prompt, and for a full repaint

#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/terminal_session.h"

using namespace sharelock::test_support;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KeyRounds = 300;
constexpr auto IdleSpell = std::chrono::seconds(10);
constexpr const char* MenuEnd = "(Q)uit";
constexpr const char* OpenPrompt = "Enter File Name To Open";

struct ProcessTimes {
  long CpuTicks = 0;  // user + system, in clock ticks
  long Wakeups = 0;   // voluntary + involuntary context switches
};

ProcessTimes TimesOf(int pid) {
  ProcessTimes times;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14 || number == 15) times.CpuTicks += std::stol(field);
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      times.Wakeups += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return times;
}

bool AtMenu(TerminalSession& copy) { return copy.WaitForRow(5, MenuEnd) && copy.WaitForQuiet(); }

void Idle(benchmark::State& state) {
  for (auto _ : state) {
    TerminalSession copy(SharelockBinary(), {"IDLE"});
    if (!AtMenu(copy)) state.SkipWithError("no menu");
    const ProcessTimes before = TimesOf(copy.Pid());
    std::this_thread::sleep_for(IdleSpell);
    const ProcessTimes after = TimesOf(copy.Pid());
    state.counters["cpu_ticks"] = static_cast<double>(after.CpuTicks - before.CpuTicks);
    state.counters["wakeups"] = static_cast<double>(after.Wakeups - before.Wakeups);
    copy.Signal(SIGTERM);
    copy.WaitForExit();
  }
}
BENCHMARK(Idle)->Iterations(1)->Unit(benchmark::kSecond);

// Microseconds from writing `press` until `shown` holds.
double Latency(TerminalSession& terminal, const std::function<void()>& press,
               const std::function<bool()>& shown) {
  const auto start = Clock::now();
  press();
  if (!terminal.WaitFor(shown)) return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void ReportLatencies(benchmark::State& state, std::vector<double> samples) {
  if (std::find(samples.begin(), samples.end(), -1.0) != samples.end()) {
    state.SkipWithError("a key was not shown");
    return;
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[samples.size() * 99 / 100];
  state.counters["keys"] = static_cast<double>(samples.size());
}

// The Open prompt appears on row 10, and Ctrl+Z takes it away again.
void KeyToScreen(benchmark::State& state) {
  for (auto _ : state) {
    TerminalSession copy(SharelockBinary(), {"KEYS"});
    if (!AtMenu(copy)) state.SkipWithError("no menu");
    std::vector<double> samples;
    for (int round = 0; round < KeyRounds / 2; ++round) {
      samples.push_back(Latency(
          copy, [&] { copy.Type("o"); },
          [&] { return copy.Row(10).find(OpenPrompt) != std::string::npos; }));
      samples.push_back(Latency(
          copy, [&] { copy.PressCtrl('z'); },
          [&] { return copy.Row(10).find(OpenPrompt) == std::string::npos; }));
    }
    ReportLatencies(state, samples);
  }
}
BENCHMARK(KeyToScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

void RawEchoFloor(benchmark::State& state) {
  for (auto _ : state) {
    TerminalSession echo(RAW_ECHO_BINARY);
    std::vector<double> samples;
    for (int round = 0; round < KeyRounds; ++round) {
      const std::string key(1, round % 2 == 0 ? 'a' : 'b');
      samples.push_back(Latency(
          echo, [&] { echo.Type(key); }, [&] { return echo.Row(1).substr(0, 1) == key; }));
    }
    ReportLatencies(state, samples);
  }
}
BENCHMARK(RawEchoFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

std::size_t BytesFor(TerminalSession& copy, const std::function<void()>& step) {
  const std::size_t before = copy.Output().size();
  step();
  copy.WaitForQuiet();
  return copy.Output().size() - before;
}

void BytesSent(benchmark::State& state) {
  for (auto _ : state) {
    TerminalSession copy(SharelockBinary(), {"BYTES"});
    if (!AtMenu(copy)) state.SkipWithError("no menu");
    state.counters["start_screen"] = static_cast<double>(copy.Output().size());
    // End's scan code upper-cases to no menu letter's command: echoed, then
    // the menu is drawn again as it was.
    state.counters["menu_cycle"] =
        static_cast<double>(BytesFor(copy, [&] { copy.Press(VTERM_KEY_END); }));
    state.counters["open_prompt"] = static_cast<double>(BytesFor(copy, [&] { copy.Type("o"); }));
    state.counters["back_to_menu"] =
        static_cast<double>(BytesFor(copy, [&] { copy.PressCtrl('z'); }));
    state.counters["full_repaint"] =
        static_cast<double>(BytesFor(copy, [&] { copy.Resize(24, 81); }));
    copy.Signal(SIGTERM);
    copy.WaitForExit();
  }
}
BENCHMARK(BytesSent)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
