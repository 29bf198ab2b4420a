/*
 * Keeps a seconds counter on one screen row while a file-service call is stuck, and lets the user
 * end the copy meanwhile. The slow-call watcher runs WhileSlow, which saves the row, then redraws
 * it and waits on the device in turn until the call returns, and last puts the row back. A break
 * or a Q leaves through the device's LeaveBesideCall, which may end the process or only request
 * the end.
 */
#include "platform/console/server_wait.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/console/console.h"
#include "platform/console/console_device.h"
#include "platform/slow_calls/slow_calls.h"

using namespace sharelock::slow_calls;

namespace sharelock::console {

namespace {

using Clock = std::chrono::steady_clock;

// Raw video memory, as the message box saves and restores its rows.
int RowOffset() { return (ServerWaitRow - 1) * VideoBytesPerRow; }

int ActiveSegment() {
  return BiosVideoMode() == MonochromeVideoMode ? MonochromeVideoSegment : ColourVideoSegment;
}

void ShowWaitRow(long long seconds) {
  std::string text = ServerWaitText(seconds);
  text.resize(ScreenColumns, ' ');
  std::string cells;
  for (const char character : text) {
    cells += character;
    cells += static_cast<char>(CurrentAttribute());
  }
  WriteVideoMemory(ActiveSegment(), RowOffset(), cells);
}

int QuitRow = 0;
std::string QuitText;

// Written as raw cells: printing would take a break that arrives meanwhile
// for the program's own thread to act on.
void QuitBesideCall(ConsoleDevice& device) {
  // With the initial row 0, or any row off the screen, Q leaves with no line and no beep.
  if (QuitRow >= 1 && QuitRow <= ScreenRows) {
    std::string cells;
    for (const char character : QuitText.substr(0, ScreenColumns)) {
      cells += character;
      cells += static_cast<char>(CurrentAttribute());
    }
    WriteVideoMemory(ActiveSegment(), (QuitRow - 1) * VideoBytesPerRow, cells);
    // On the last row there is no row below, so the cursor goes to the start of the quit line
    // itself.
    MoveCursor(QuitRow < ScreenRows ? QuitRow + 1 : QuitRow, 1);
    device.Present();
    device.Bell();
  }
  device.LeaveBesideCall(0);
}

// Runs on the watching thread while the program's thread is in the kernel:
// the console is this thread's until it returns.
struct ServerWait final : SlowCallWatcher {
  void WhileSlow(Clock::time_point began, int returnedFd) override {
    ConsoleDevice& device = CurrentConsoleDevice();
    // Taken before the first ShowWaitRow, or the restore would bring back the waiting text; it
    // holds attributes as well as characters.
    const std::string saved = ReadVideoMemory(ActiveSegment(), RowOffset(), VideoBytesPerRow);
    bool leaving = false;
    for (;;) {
      const auto waited = std::chrono::floor<std::chrono::seconds>(Clock::now() - began);
      ShowWaitRow(waited.count());
      device.Present();
      // Where LeaveBesideCall returns, the loop goes on until the call is back, and this flag
      // keeps a second leave from being asked for.
      if (!leaving && BreakRequested() != 0) {
        leaving = true;
        device.LeaveBesideCall(BreakRequested());
      }
      // Waits to the next whole second since the call began: at 3.4 s, waited is 3 and the timeout
      // 600 ms, so drawing time does not add up as drift.
      const auto untilNext = std::chrono::ceil<std::chrono::milliseconds>(
          began + waited + std::chrono::seconds(1) - Clock::now());
      // Drawing may run past the second, and a negative timeout would make poll wait without end.
      const int timeoutMs = std::max(1, static_cast<int>(untilNext.count()));
      const auto outcome = device.WaitBesideCall(returnedFd, timeoutMs);
      if (outcome == ConsoleDevice::BesideCall::Returned) break;
      if (outcome == ConsoleDevice::BesideCall::QuitKey && !leaving) {
        leaving = true;
        QuitBesideCall(device);
      }
    }
    WriteVideoMemory(ActiveSegment(), RowOffset(), saved);
    device.Present();
  }
};

ServerWait TheServerWait;

}  // namespace

void WatchServerWaits(bool on) { SetSlowCallWatcher(on ? &TheServerWait : nullptr); }

void SetQuitLine(int row, const std::string& text) {
  QuitRow = row;
  QuitText = text;
}

std::string ServerWaitText(long long seconds) {
  return "Waiting for the file server: " + std::to_string(seconds) +
         " s. Ctrl+C or Q ends this copy.";
}

// Watches the call's descriptor alone, for devices with no keyboard to look at; a failed or
// interrupted poll counts as TimedOut, and the caller simply waits again.
ConsoleDevice::BesideCall ConsoleDevice::WaitBesideCall(int returnedFd, int timeoutMs) {
  pollfd returned{returnedFd, POLLIN, 0};
  return poll(&returned, 1, timeoutMs) > 0 ? BesideCall::Returned : BesideCall::TimedOut;
}

void ConsoleDevice::LeaveBesideCall(int status) { RequestEnd(status); }

}  // namespace sharelock::console
