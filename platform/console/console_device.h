#pragma once

// What shows the console's cells and where its keys come from. The console
// model (console.cpp) owns the cells; a device only shows them and supplies
// key strings. Two devices exist: the terminal (ncursesw) and memory (tests).

#include <string>

namespace sharelock::console {

struct ConsoleDevice {
  virtual ~ConsoleDevice() = default;

  // Video mode the device stands for: 7 on a terminal without colours,
  // else 3.
  virtual int VideoMode() = 0;

  // Show the model's cells, cursor position, visibility and shape. Called
  // before every wait and beep, so that what the user sees is current.
  virtual void Present() = 0;

  // Take whatever input has arrived without waiting; return one key string,
  // or the empty string when none has arrived.
  virtual std::string PollKey() = 0;

  // Block until PollKey has something to return (or a break is requested).
  virtual void WaitForInput() = 0;

  virtual void Bell() = 0;

  // The run's end has begun, its exit status chosen: from here on nothing
  // from outside (a signal) may change how it ends. Memory has nothing to
  // hold off.
  virtual void EndingBegins() {}

  // Give the terminal back as it was found.
  virtual void Release() = 0;

  // Beside a file-service call that has not returned (server_wait.h): waits
  // up to `timeoutMs` for `returnedFd` to become readable (the call is
  // back), for input or for a signal. Keys typed meanwhile stay pending;
  // Ctrl+C is Ctrl+Break as ever. QuitKey: a Q is among them. This one
  // only waits for the call.
  enum class BesideCall { Returned, TimedOut, QuitKey };
  virtual BesideCall WaitBesideCall(int returnedFd, int timeoutMs);

  // The user leaves while the call has not returned: the terminal goes back
  // and the process ends with `status` at once, the call with it as soon as
  // the kernel lets it go. This one (memory's) cannot end a test's process:
  // it asks for the run's end (RequestEnd), which the run takes once the
  // call is back, before anything more is shown.
  virtual void LeaveBesideCall(int status);
};

}  // namespace sharelock::console
