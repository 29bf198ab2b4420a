/*
 * Turns a run into plain text, with the conclusion ahead of the details. TextReport joins the
 * verdict, the warnings and the failures grouped by cause, then the surroundings, one section per
 * group and the timings. The helpers return text that already ends its own lines, mostly through
 * Wrapped, so the parts are joined without separators. Groups are numbered from 1 by position both
 * in the failure summary and in the sections, which lets a reader go from one to the other. The
 * run is only read, but FailureCauses keeps pointers into it, so it must outlive them.
 */
#include "check/report/text_report.h"

#include <algorithm>
#include <cstdio>

#include "check/checks/cross_protocol.h"
#include "check/report/text_wrap.h"
#include "check/report/timings.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

constexpr int CellWidth = 4;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string Milliseconds(double milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", milliseconds);
  return text;
}

// Text already as long as `width` is kept whole, not cut, so it pushes the rest of its line to the
// right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// "(in 3 of 5 rounds)" where more than one round ran it.
std::string HowOften(const CheckOutcome& check) {
  if (check.Rounds <= 1) return "";
  return " (in " + std::to_string(check.FailedRounds) + " of " + std::to_string(check.Rounds) +
         " rounds)";
}

std::string Outcome(const CheckOutcome& check) {
  return "expected " + check.Expected + ", got " + TerminalSafe(check.Got) + HowOften(check);
}

std::string FailureLine(const CheckOutcome& check) {
  // The hang of 9 is the length of "   FAIL  ", so a continuation starts under the check's name.
  return Wrapped("   FAIL  " + check.Name + ": " + Outcome(check), 9);
}

std::size_t GridCellCount(const CheckGroup& group) {
  // Both sides are widened before multiplying, so the product is not computed in int.
  return static_cast<std::size_t>(group.GridSide) * static_cast<std::size_t>(group.GridSide);
}

// Needs at least GridSide labels and GridSide squared checks. The cells are the first checks of
// the group, row by row, and the same labels head the rows and the columns.
std::string Grid(const CheckGroup& group) {
  std::string text = Wrapped("   " + group.GridNote + ".", 3) +
                     Wrapped(
                         "   Letters as in the Open command: access R read, W write, E "
                         "read/write; then deny R read, W write, E read and write, S none. "
                         "ok: opened; 70: refused with error 70; ! marks a cell against "
                         "the rule.",
                         3) +
                     "\n";
  const auto side = static_cast<std::size_t>(group.GridSide);
  // Eight blanks match the five blanks and the three-column label that start each row, so the
  // headings stand over their cells.
  text += "        ";
  for (const std::string& label : group.GridLabels) text += RightAligned(label, CellWidth);
  text += "\n";
  for (std::size_t row = 0; row < side; ++row) {
    text += "     " + Padded(group.GridLabels[row], 3);
    for (std::size_t column = 0; column < side; ++column) {
      // With a side of 4, row 2 and column 1 is check 2 * 4 + 1 = 9, counted from 0.
      const CheckOutcome& cell = group.Checks[row * side + column];
      // The mark takes one of the four columns: a refused cell against the rule is " !70", one
      // within it "  70". A cell text of more than two characters would touch its neighbour once
      // marked.
      text += RightAligned((cell.Passed ? "" : "!") + cell.Cell, CellWidth);
    }
    text += "\n";
  }
  text += "\n";
  // A cell has no room for what was expected, so each failed one gets a full line below the grid.
  for (std::size_t i = 0; i < GridCellCount(group); ++i) {
    if (!group.Checks[i].Passed) text += FailureLine(group.Checks[i]);
  }
  return text;
}

// Lists the checks from `first` on, leaving out those a grid has already shown; the name column is
// as wide as the longest name among the listed ones. With `first` at the end of the checks the
// result is empty.
std::string Table(const CheckGroup& group, std::size_t first) {
  std::size_t width = 0;
  for (std::size_t i = first; i < group.Checks.size(); ++i) {
    width = std::max(width, group.Checks[i].Name.size());
  }
  std::string text;
  for (std::size_t i = first; i < group.Checks.size(); ++i) {
    const CheckOutcome& check = group.Checks[i];
    std::string line = check.Passed ? "   pass  " : "   FAIL  ";
    line += Padded(check.Name, width) + "  ";
    line += check.Passed ? TerminalSafe(check.Got) : Outcome(check);
    // The hang is where the outcome starts: 9 for the mark, the names, then two blanks. Names of
    // up to 20 give 31; Wrapped limits very long ones to 56.
    text += Wrapped(line, 9 + width + 2);
  }
  return text;
}

std::string GroupReport(const CheckGroup& group, int number) {
  std::string text = Wrapped(
      std::to_string(number) + ". " + group.Title + ": " + std::to_string(PassedCount(group)) +
          " of " + std::to_string(group.Checks.size()) + " passed, " + Seconds(group.Seconds),
      3);
  std::size_t first = 0;
  // Grid indexes the checks without looking at their number, so a group with fewer checks than
  // cells, or with no grid, goes to Table whole.
  if (group.GridSide > 0 && group.Checks.size() >= GridCellCount(group)) {
    text += Grid(group);
    first = GridCellCount(group);
  }
  text += Table(group, first);
  for (const GroupFact& fact : group.Facts) {
    text += Wrapped("   " + TerminalSafe(fact.Key) + ": " + TerminalSafe(fact.Value), 6);
  }
  for (const std::string& warning : group.Warnings) {
    text += Wrapped("   WARNING: " + TerminalSafe(warning), 6);
  }
  return text + "\n";
}

// Whether every check that failed is one the mount could not answer (and,
// with `peerWouldTell`, one that a run with --peer could).
bool OnlyCannotTell(const CheckRun& run, bool peerWouldTell = false) {
  // With no failed check at all the answer is true, so Verdict asks only once it knows that
  // something failed.
  for (const CheckGroup& group : run.Groups) {
    for (const CheckOutcome& check : group.Checks) {
      if (check.Passed) continue;
      // The decision rests on the wording of Got: a check that cannot answer must begin with
      // exactly these words, or its failure counts as a real one. The "--peer" hint below is
      // matched by its text too.
      if (!check.Got.starts_with("cannot tell")) return false;
      if (peerWouldTell && check.Got.find("run with --peer") == std::string::npos) return false;
    }
  }
  return true;
}

// The first line: whether copies are kept apart, and the counts it rests on.
std::string Verdict(const CheckRun& run) {
  const int passed = PassedCount(run);
  const int total = CheckCount(run);
  std::string counts = std::to_string(passed) + " of " + std::to_string(total) + " checks passed";
  if (run.Rounds > 1) counts += " in every one of " + std::to_string(run.Rounds) + " rounds";
  if (passed == total) return Wrapped("Kept apart: " + counts, 4);
  // One real failure among the rest is enough to lose this verdict. With 150 of 154 passed and
  // four that cannot tell, the line ends in "4 cannot tell"; if one of the four truly failed, it
  // says "NOT kept apart" and "4 failed".
  if (OnlyCannotTell(run)) {
    return Wrapped("Kept apart here, CANNOT TELL for other workstations: " + counts + ", " +
                       std::to_string(total - passed) + " cannot tell" +
                       (OnlyCannotTell(run, true) ? " (run with --peer)" : " (see the WARNING)"),
                   4);
  }
  return Wrapped("NOT kept apart: " + counts + ", " + std::to_string(total - passed) + " failed",
                 4);
}

// Warnings of the run come first, then those of the groups. GroupReport prints the latter again in
// their own section, so that neither the summary nor the section lacks them.
std::string Warnings(const CheckRun& run) {
  std::string text;
  for (const std::string& warning : run.Warnings) {
    text += Wrapped("WARNING: " + TerminalSafe(warning), 4);
  }
  for (const CheckGroup& group : run.Groups) {
    for (const std::string& warning : group.Warnings) {
      text += Wrapped("WARNING: " + TerminalSafe(warning), 4);
    }
  }
  return text;
}

// The failed checks of one group that share a cause.
struct CauseInGroup {
  // The group's position in the run from 1, the same number that TextReport gives its section.
  int Number = 0;
  const CheckGroup* Group = nullptr;
  std::vector<const CheckOutcome*> Checks;
};

// Failed checks that expected the same and got the same.
struct Cause {
  std::string Outcome;
  // Failed checks over all groups, by which the causes are sorted.
  std::size_t Count = 0;
  std::vector<CauseInGroup> Groups;
};

std::vector<Cause> FailureCauses(const CheckRun& run) {
  std::vector<Cause> causes;
  int number = 0;
  for (const CheckGroup& group : run.Groups) {
    // Counts passing groups too, or the numbers would drift from those of the sections.
    ++number;
    for (const CheckOutcome& check : group.Checks) {
      if (check.Passed) continue;
      // The rounds are left out of the key, so a check that failed in 1 of 5 rounds and another in
      // 3 of 5 share a cause if they expected and got the same.
      const std::string outcome = "expected " + check.Expected + ", got " + TerminalSafe(check.Got);
      auto cause = std::find_if(causes.begin(), causes.end(),
                                [&](const Cause& known) { return known.Outcome == outcome; });
      // Inserting may move the vector's elements, so the iterator is taken anew from insert.
      if (cause == causes.end()) cause = causes.insert(causes.end(), Cause{outcome, 0, {}});
      ++cause->Count;
      // Groups are visited in order, so if this cause already has an entry for the current group,
      // it is the last one.
      if (cause->Groups.empty() || cause->Groups.back().Number != number) {
        cause->Groups.push_back({number, &group, {}});
      }
      cause->Groups.back().Checks.push_back(&check);
    }
  }
  // The most frequent cause comes first, and equal counts stay in the order they were met: counts
  // of 2, 5 and 2 become 5, then the first 2, then the second.
  std::stable_sort(causes.begin(), causes.end(),
                   [](const Cause& a, const Cause& b) { return a.Count > b.Count; });
  return causes;
}

// "Failed: expected error 70, got success (125 checks)", then for each
// group the checks' names, or how many with one for example.
std::string Failures(const CheckRun& run) {
  constexpr std::size_t NamesShown = 3;
  std::string text;
  for (const Cause& cause : FailureCauses(run)) {
    std::string line = "Failed: " + cause.Outcome;
    if (cause.Count > 1) line += " (" + std::to_string(cause.Count) + " checks)";
    text += Wrapped(line, 4);
    for (const CauseInGroup& share : cause.Groups) {
      const std::string group = "    " + std::to_string(share.Number) + ". " + share.Group->Title;
      // Up to three checks get a line each; from four on, the group takes one line with the number
      // and the first check as the example.
      if (share.Checks.size() > NamesShown) {
        text += Wrapped(group + ": " + std::to_string(share.Checks.size()) + " checks, e.g. " +
                            share.Checks.front()->Name + HowOften(*share.Checks.front()),
                        8);
        continue;
      }
      for (const CheckOutcome* check : share.Checks) {
        text += Wrapped(group + ": " + check->Name + HowOften(*check), 8);
      }
    }
  }
  return text;
}

std::string Timings(const CheckRun& run) {
  const auto summaries = SummariseTimings(run.Timings);
  // Either kind of measurement is enough for the section; with neither, no heading is printed.
  if (summaries.empty() && run.Timings.Releases.empty()) return "";
  std::string text =
      "Timings: each file-service call as the copy that made it measured it,\n"
      "median and 99th percentile\n";
  std::size_t width = 0;
  for (const TimingSummary& summary : summaries) width = std::max(width, summary.Machine.size());
  for (const TimingSummary& summary : summaries) {
    text += Wrapped("   " + Padded(TerminalSafe(summary.Machine), width) + "  " +
                        Padded(summary.Operation, 7) +
                        RightAligned(Milliseconds(summary.MedianMilliseconds), 12) +
                        RightAligned(Milliseconds(summary.P99Milliseconds), 12) + "  (" +
                        std::to_string(summary.Count) + " calls)",
                    6);
  }
  if (!run.Timings.Releases.empty()) {
    text += "From a holder's death to the other copy getting in (the longest of the rounds):\n";
  }
  // A vector searched in turn, not a map, keeps the cases in the order they first appear. Delays
  // of 120, 200 and 80 ms for one case leave 200.
  std::vector<std::pair<std::string, double>> longest;
  for (const ReleaseDelay& release : run.Timings.Releases) {
    auto same = std::find_if(longest.begin(), longest.end(),
                             [&](const auto& kept) { return kept.first == release.Case; });
    if (same == longest.end()) {
      longest.emplace_back(release.Case, release.Milliseconds);
    } else {
      same->second = std::max(same->second, release.Milliseconds);
    }
  }
  for (const auto& [name, milliseconds] : longest) {
    text += Wrapped("   " + Padded(name, 48) + RightAligned(Milliseconds(milliseconds), 12), 6);
  }
  return text;
}

}  // namespace

std::string TextReport(const CheckRun& run) {
  std::string text = Verdict(run) + Warnings(run) + Failures(run) + "\n";
  // Without a slash the result is npos, and adding 1 wraps it to 0, so the substr below then takes
  // the whole name.
  const std::size_t slash = run.ScratchFile.find_last_of('/');
  text += Wrapped("Folder " + TerminalSafe(run.Folder) + " on " + TerminalSafe(run.HostName) +
                      ", scratch file " + TerminalSafe(run.ScratchFile.substr(slash + 1)) +
                      " (removed)",
                  4);
  if (run.Theirs) {
    text += Wrapped("Peer " + TerminalSafe(run.Theirs->HostName) + " (sharelock " +
                        TerminalSafe(run.Theirs->ProgramVersion) + "), folder " +
                        TerminalSafe(run.Theirs->Folder) + ": A ran here, B and C there",
                    4);
    // An empty summary means there is nothing to say about protocols, and the line is left out.
    if (const std::string protocols = ProtocolsSummary(run.Groups); !protocols.empty()) {
      text += Wrapped("Protocols: " + TerminalSafe(protocols), 4);
    }
  }
  text += std::to_string(run.ProcessesStarted) + " processes started, " + Seconds(run.Seconds) +
          " in all\n\n";
  int number = 1;
  for (const CheckGroup& group : run.Groups) text += GroupReport(group, number++);
  return text + Timings(run);
}

}  // namespace sharelock::check
