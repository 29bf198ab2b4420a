#pragma once

// While a file-service call has not returned after SlowCallNotice (a file
// server that stopped answering), row 24, which the screen does not
// otherwise use, says so and for how long, and Ctrl+C or Q ends the copy;
// the row comes back as it was once the call returns.

#include <string>

namespace sharelock::console {

inline constexpr int ServerWaitRow = 24;

// On from StartConsole to StopConsole.
void WatchServerWaits(bool on);

// The line the run's Quit shows, and its row: Q during a wait ends the copy
// as Quit does, with that line (the cursor below it) and the beep, though
// the program's own thread is still in the kernel. Without it, Q ends the
// copy as Ctrl+C does, with status 0.
void SetQuitLine(int row, const std::string& text);

// The row's text after `seconds` of waiting.
std::string ServerWaitText(long long seconds);

}  // namespace sharelock::console
