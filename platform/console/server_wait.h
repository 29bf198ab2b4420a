#pragma once

// While a file-service call has not returned after SlowCallNotice (a file
// server that stopped answering), row 24, which the screen does not
// otherwise use, says so and for how long, and Ctrl+C or Q ends the copy;
// the row comes back as it was once the call returns.

#include <string>

inline constexpr int ServerWaitRow = 24;

// On from StartConsole to StopConsole.
void WatchServerWaits(bool on);

// The row's text after `seconds` of waiting.
std::string ServerWaitText(long long seconds);
