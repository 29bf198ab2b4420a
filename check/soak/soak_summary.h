#pragma once

// What a judged soak comes to: the rates and latencies by machine and kind
// of operation, refusals by error number, when a server or link was out of
// reach, the copies that went, and the violations.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check/soak/soak_history.h"
#include "check/soak/soak_judge.h"

namespace sharelock::check {

struct SoakRate {
  std::string Machine;
  std::string Operation;
  std::size_t Count = 0;
  double PerSecond = 0;
  double MedianMilliseconds = 0;
  double P99Milliseconds = 0;
};

// A time when answers on one machine showed the server or the link out of
// reach (errors 57, 68, 71, or no answer: until the copy was seen to end, or
// to the end); windows less than a second apart are one.
struct UnavailableWindow {
  std::string Machine;
  double FromSeconds = 0;
  double ToSeconds = 0;
  std::size_t Answers = 0;
};

// A copy gone for good, and when its process was seen to end (its files
// closed); where that was not seen, what it held counts as possibly held to
// the end of the soak.
struct GoneCopy {
  int Copy = 0;
  std::optional<double> EndedSeconds;
};

struct SoakSummary {
  double Seconds = 0;
  std::size_t Operations = 0;
  std::vector<SoakRate> Rates;          // each machine's total ("all") first
  std::map<int, std::size_t> Refusals;  // by error number
  std::size_t UnavailableAnswers = 0;
  std::vector<UnavailableWindow> Windows;
  std::vector<GoneCopy> GoneCopies;  // gone for good: no answer, nothing asked after
  std::vector<Violation> Violations;
  std::map<ViolationKind, std::size_t> ViolationCounts;
};

SoakSummary SummariseSoak(const SoakHistory& history, std::vector<Violation> violations);

// "copy 3 on ws2: lock record 2 of file 1, 12.345678 s to 12.350001 s: error 70".
std::string OpLine(const SoakHistory& history, std::size_t at);

// How many violations of each kind the reports show in full.
inline constexpr std::size_t ShownViolations = 10;

}  // namespace sharelock::check
