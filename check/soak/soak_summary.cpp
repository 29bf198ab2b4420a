/*
 * Boils a soak's history down to the figures its reports show, and words single operations for
 * them. SummariseSoak makes separate passes over the operations for rates, for refusals and
 * unavailability, and for copies that went, each filling its own part of one summary. Rates divide
 * by the summary's Seconds, so that is set before the passes run. History times are microseconds;
 * the summary holds seconds and milliseconds.
 */
#include "check/soak/soak_summary.h"

#include <algorithm>
#include <cstdio>

#include "check/report/timings.h"
#include "check/soak/time_spans.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

double Seconds(std::int64_t microseconds) { return static_cast<double>(microseconds) / 1e6; }

const std::string& MachineOf(const SoakHistory& history, int copy) {
  return history.Machines.at(
      static_cast<std::size_t>(history.Copies.at(static_cast<std::size_t>(copy)).Machine));
}

void AddRates(const SoakHistory& history, SoakSummary& summary) {
  // By machine, then operation ("all" first); latencies in microseconds.
  std::map<std::string, std::map<std::string, std::vector<std::uint32_t>>> latencies;
  for (const SoakOp& op : history.Ops) {
    if (op.End == NeverAnswered) continue;
    // A negative duration counts as zero, since the unsigned cast would turn it into a huge
    // latency.
    const auto took = static_cast<std::uint32_t>(std::max<std::int64_t>(0, op.End - op.Start));
    auto& machine = latencies[MachineOf(history, op.Copy)];
    // The leading space sorts the total ahead of the operation names in the map; it is taken off
    // again when the rate is stored.
    machine[" all"].push_back(took);
    machine[OperationName(op.Action)].push_back(took);
  }
  // The floor keeps a soak of zero length from dividing by zero.
  const double seconds = std::max(summary.Seconds, 1e-6);
  for (const std::string& machine : history.Machines) {
    // A machine with no answered operation gets an empty map here, and so no rates.
    for (auto& [operation, samples] : latencies[machine]) {
      summary.Rates.push_back({machine, operation == " all" ? "all" : operation, samples.size(),
                               static_cast<double>(samples.size()) / seconds,
                               Percentile(samples, 0.5) / 1000.0,
                               Percentile(samples, 0.99) / 1000.0});
    }
  }
}

// Refusals are only counted by error number. Unavailable and lost answers become time spans,
// gathered by machine so that an outage seen by several copies there merges into one window, while
// the same outage seen from two machines gives two.
void AddUnavailability(const SoakHistory& history, SoakSummary& summary) {
  std::map<int, std::vector<TimeSpan>> spans;  // by machine
  for (const SoakOp& op : history.Ops) {
    const AnswerKind kind = KindOf(op.Error, op.End);
    if (kind == AnswerKind::Refused) ++summary.Refusals[op.Error];
    if (kind != AnswerKind::Unavailable && kind != AnswerKind::Lost) continue;
    ++summary.UnavailableAnswers;
    // A request never answered waited until its copy was seen to end, or
    // to the end.
    const std::int64_t end = op.End != NeverAnswered  ? op.End
                             : op.Freed != NeverFreed ? op.Freed
                                                      : history.Microseconds;
    spans[history.Copies.at(static_cast<std::size_t>(op.Copy)).Machine].push_back({op.Start, end});
  }
  for (auto& [machine, list] : spans) {
    const std::string& name = history.Machines.at(static_cast<std::size_t>(machine));
    for (const TimeSpan& window : MergedSpans(std::move(list), WindowGapMicroseconds)) {
      summary.Windows.push_back({name, Seconds(window.From), Seconds(window.To), window.Count});
    }
  }
}

// Finds each copy's latest operation by start time and calls the copy gone if that one was never
// answered. A copy that made no request is passed over, and so is one whose last operation has an
// end time, even if its answer was lost.
void AddGoneCopies(const SoakHistory& history, SoakSummary& summary) {
  std::vector<const SoakOp*> last(history.Copies.size(), nullptr);
  for (const SoakOp& op : history.Ops) {
    const SoakOp*& kept = last.at(static_cast<std::size_t>(op.Copy));
    // On equal start times the operation later in the history wins.
    if (kept == nullptr || op.Start >= kept->Start) kept = &op;
  }
  for (std::size_t copy = 0; copy < last.size(); ++copy) {
    if (last[copy] == nullptr || last[copy]->End != NeverAnswered) continue;
    GoneCopy& gone = summary.GoneCopies.emplace_back();
    gone.Copy = static_cast<int>(copy);
    if (last[copy]->Freed != NeverFreed) gone.EndedSeconds = Seconds(last[copy]->Freed);
  }
}

std::string Mode(const SoakOp& op) { return " " + ModeLetters(op.Mode); }

}  // namespace

SoakSummary SummariseSoak(const SoakHistory& history, std::vector<Violation> violations) {
  SoakSummary summary;
  summary.Seconds = Seconds(history.Microseconds);
  summary.Operations = history.Ops.size();
  AddRates(history, summary);
  AddUnavailability(history, summary);
  AddGoneCopies(history, summary);
  // The counting has to come before the list is moved into the summary.
  for (const Violation& violation : violations) ++summary.ViolationCounts[violation.Kind];
  summary.Violations = std::move(violations);
  return summary;
}

// An index outside the history throws, as does a copy or machine number outside its list.
std::string OpLine(const SoakHistory& history, std::size_t at) {
  const SoakOp& op = history.Ops.at(at);
  std::string line = "copy " + std::to_string(op.Copy) + " on " + MachineOf(history, op.Copy) +
                     ": " + OperationName(op.Action);
  if (op.Action == PeerAction::OpenPath) line += Mode(op);
  if (op.Action != PeerAction::OpenPath && op.Action != PeerAction::Close) {
    line += " record " + std::to_string(op.Record) + " of";
  }
  line += " file " + std::to_string(op.File);
  if (op.Action == PeerAction::Write) line += " (write number " + std::to_string(op.Sequence) + ")";
  char times[160];
  // A lost answer that has an end time is worded as a kill at that time; one without is worded as
  // no answer alone.
  const bool killed = op.End != NeverAnswered && KindOf(op.Error, op.End) == AnswerKind::Lost;
  if (op.End == NeverAnswered || killed) {
    // The length so far is where the next piece is written, so the kill and process-end times
    // follow on in the same buffer.
    int length =
        std::snprintf(times, sizeof times, ", sent at %.6f s: no answer", Seconds(op.Start));
    if (killed) {
      length += std::snprintf(times + length, sizeof times - static_cast<std::size_t>(length),
                              ", killed at %.6f s", Seconds(op.End));
    }
    if (op.Freed != NeverFreed) {
      std::snprintf(times + length, sizeof times - static_cast<std::size_t>(length),
                    ", its process ended by %.6f s", Seconds(op.Freed));
    }
    return line + times;
  }
  std::snprintf(times, sizeof times, ", %.6f s to %.6f s: ", Seconds(op.Start), Seconds(op.End));
  line += times;
  line += op.Error == 0 ? "done" : "error " + std::to_string(op.Error);
  if (op.Action == PeerAction::Read && op.Error == 0) {
    // For a read, Sequence is the number of the write whose bytes came back, and Writer the copy
    // that made it. Negative writers stand for bytes that no copy's write accounts for.
    if (op.Writer >= 0) {
      line +=
          ", copy " + std::to_string(op.Writer) + "'s write number " + std::to_string(op.Sequence);
    } else {
      line += op.Writer == NeverWritten ? ", never written" : ", bytes of no write";
    }
  }
  return line;
}

}  // namespace sharelock::check
