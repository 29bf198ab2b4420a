#include "check/progress.h"

#include <unistd.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Often enough to look alive, rarely enough to cost nothing.
constexpr auto RedrawInterval = std::chrono::milliseconds(50);

bool Shown = false;
std::string LastGroup;
Clock::time_point LastDrawn;

// "\r" back to the start of the line, "\x1b[K" clears to its end.
constexpr char ClearLine[] = "\r\x1b[K";

void Put(const std::string& text) {
  if (write(STDERR_FILENO, text.data(), text.size()) < 0) Shown = false;
}

}  // namespace

void StartProgress() { Shown = isatty(STDERR_FILENO) == 1; }

void ShowProgress(const std::string& group, int checksDone) {
  if (!Shown) return;
  const auto now = Clock::now();
  if (group == LastGroup && now - LastDrawn < RedrawInterval) return;
  LastGroup = group;
  LastDrawn = now;
  Put(ClearLine + std::string("sharelock-check: ") + group + ", " + std::to_string(checksDone) +
      " checks done");
}

void EndProgress() {
  if (Shown) Put(ClearLine);
  Shown = false;
}
