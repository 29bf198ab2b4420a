/*
 * Redraws one status line in place. StartProgress must come first, since ShowProgress draws
 * nothing until a terminal is found; SetProgressRound prepares the prefix for later draws, and
 * EndProgress wipes the line. The state is file-wide and has no lock.
 */
#include "check/report/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace sharelock::check {

namespace {

using Clock = std::chrono::steady_clock;

// Often enough to look alive, rarely enough to cost nothing.
constexpr auto RedrawInterval = std::chrono::milliseconds(50);

bool Shown = false;
std::string Round;
std::string LastGroup;
Clock::time_point LastDrawn;

// "\r" back to the start of the line, "\x1b[K" clears to its end.
constexpr char ClearLine[] = "\r\x1b[K";

void Put(const std::string& text) {
  // A failed write only ends the display, not the run.
  if (write(STDERR_FILENO, text.data(), text.size()) < 0) Shown = false;
}

}  // namespace

void StartProgress() { Shown = isatty(STDERR_FILENO) == 1; }

void SetProgressRound(int round, int rounds) {
  if (round == 1 && rounds == 1) {
    Round.clear();
    return;
  }
  Round =
      "round " + std::to_string(round) + (rounds > 0 ? "/" + std::to_string(rounds) : "") + ", ";
  // Forgetting the group makes the next ShowProgress draw at once, even inside the interval.
  LastGroup.clear();
}

void ShowProgress(const std::string& group, int checksDone, int checksPlanned) {
  if (!Shown) return;
  const auto now = Clock::now();
  // A new group and the last planned check are drawn whatever the interval.
  if (group == LastGroup && now - LastDrawn < RedrawInterval && checksDone != checksPlanned) return;
  LastGroup = group;
  LastDrawn = now;
  // With more checks done than planned, 40 of 37 shows as 40/40.
  Put(ClearLine + std::string("sharelock-check: ") + Round + group + " " +
      std::to_string(checksDone) + "/" + std::to_string(std::max(checksDone, checksPlanned)));
}

void EndProgress() {
  if (Shown) Put(ClearLine);
  Shown = false;
}

}  // namespace sharelock::check
