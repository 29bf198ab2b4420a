#include "platform/console/terminal_device.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>

#include "platform/console/cell_renderer.h"
#include "platform/console/console.h"
#include "platform/console/final_screen.h"
#include "platform/console/terminal_input.h"
#include "platform/console/terminal_setup.h"
#include "platform/console/terminal_signals.h"

namespace sharelock::console {

namespace {

constexpr auto BeepPause = std::chrono::milliseconds(440);  // 8 ticks of the PC clock
constexpr int CtrlCBreakStatus = 128 + SIGINT;

struct TerminalDevice final : ConsoleDevice {
  Terminal Tty;
  TerminalKeyboard Keyboard;
  std::deque<std::string> Keys;
  bool Released = false;
  bool Held = true;  // the terminal is in the program's modes, showing its screen
  bool RedrawAll = true;
  std::optional<bool> CursorShown;        // what the terminal shows now
  std::optional<CursorStyle> ShapeShown;  // none yet: the user's own shape
  bool ShapeOutOfDate = false;
  bool BrokenByKey = false;   // Ctrl+C typed, or the terminal hung up
  bool InputArrived = false;  // a wait saw input, not read since
  bool InputUnknown = true;   // keys typed before the first wait are looked for

  explicit TerminalDevice(Terminal tty) : Tty(std::move(tty)), Keyboard(OpenTerminalKeyboard()) {}

  int VideoMode() override {
    return Tty.Depth == ColourDepth::Monochrome ? MonochromeVideoMode : ColourVideoMode;
  }

  // Nothing is drawn while the terminal is someone else's (the program was
  // continued in the background); it is drawn whole once it is back.
  void Present() override {
    FollowSignals();
    WaitUntilBigEnough();
    if (!Held || !TerminalBigEnough()) return;  // a break ended the wait
    std::string update = CellUpdate(Tty, RedrawAll);
    RedrawAll = false;
    ShowCursor(update);
    ShowCursorShape(update);
    if (!update.empty()) WriteToTerminal(Tty, update);
  }

  // The terminal is read only once a wait has seen input arrive: a look
  // every time would cost a system call for nothing before most waits.
  std::string PollKey() override {
    FollowSignals();
    if (InputArrived || InputUnknown || !Keyboard.Pending.empty()) TakeInput();
    if (Keys.empty()) return {};
    std::string key = std::move(Keys.front());
    Keys.pop_front();
    return key;
  }

  void WaitForInput() override {
    if (!Keys.empty() || Breaking()) return;
    Await();
  }

  // Typed keys wait in the terminal meanwhile; a break cuts the pause short.
  void Bell() override {
    if (Held) beep();
    const auto until = std::chrono::steady_clock::now() + BeepPause;
    while (!Breaking()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      WaitForTerminal(-1, static_cast<int>(left.count()));
      FollowSignals();
    }
  }

  void EndingBegins() override { BlockEndingSignals(); }

  // On the watching thread, while the program's thread is in the kernel.
  BesideCall WaitBesideCall(int returnedFd, int timeoutMs) override {
    const TerminalEvent event = WaitForTerminal(Tty.Fd, timeoutMs, returnedFd);
    if (event == TerminalEvent::Other) return BesideCall::Returned;
    if (event == TerminalEvent::HungUp) {
      RequestBreak(128 + SIGHUP);
      BrokenByKey = true;
    }
    if (event == TerminalEvent::Input) {
      InputArrived = true;
      TakeInput();
    }
    for (const std::string& key : Keys) {
      if (key == "Q" || key == "q") return BesideCall::QuitKey;
    }
    return BesideCall::TimedOut;
  }

  // Nothing of the run's own ending can go on while its thread is in the
  // kernel, so the process ends here; the kernel closes the files.
  void LeaveBesideCall(int status) override {
    Release();
    _exit(status);
  }

  // Where the program does not hold the terminal (stopped and sent to the
  // background, or hung up), it was given back already or is gone.
  void Release() override {
    if (Released) return;
    Released = true;
    BlockEndingSignals();
    if (Held && InForeground()) {
      GiveTerminalBack(Tty, ShapeShown.has_value());
      ShowFinalScreen(Tty);
    }
    ReleaseTerminal(Tty);
  }

 private:
  // Decodes what has arrived. Ctrl+C is Ctrl+Break, never a key.
  void TakeInput() {
    const TerminalBytes bytes = InputArrived   ? TerminalBytes::Arrived
                                : InputUnknown ? TerminalBytes::Maybe
                                               : TerminalBytes::None;
    InputArrived = false;
    InputUnknown = false;
    for (std::string& key : TakeKeys(Keyboard, Tty.Fd, bytes)) {
      if (key == "\x03") {
        RequestBreak(CtrlCBreakStatus);
        BrokenByKey = true;
        Keys.clear();
        return;
      }
      Keys.push_back(std::move(key));
    }
  }

  // One wait for the terminal or a signal, or for the rest of a key until
  // the escape delay runs out; the terminal hanging up is SIGHUP.
  void Await() {
    const TerminalEvent event = WaitForTerminal(Tty.Fd, EscapeWaitMs(Keyboard));
    InputArrived = InputArrived || event == TerminalEvent::Input;
    if (event == TerminalEvent::HungUp) {
      RequestBreak(128 + SIGHUP);
      BrokenByKey = true;
    }
  }

  // A resize, or a return from a stop, redraws everything; after a stop
  // the program's modes go back on first.
  void FollowSignals() {
    if (const int stop = TakeStopSignal(); stop != 0) StopForTheShell(stop);
    const bool continued = TakeContinueSignal();
    if (!TakeResizeSignal() && !continued) return;
    if (continued) TakeTerminal();
    FollowTerminalSize(Tty);
    RedrawAll = true;
  }

  // Keys typed before the stop are the program's: taken first, they are
  // not left in the terminal for the shell to read. A Ctrl+C among them
  // ends the run instead.
  void StopForTheShell(int signal) {
    InputUnknown = true;
    TakeInput();
    if (Breaking()) return;
    if (Held && InForeground()) {
      GiveTerminalBack(Tty, ShapeShown.has_value());
      ClearEmergencyRestore();
    }
    Held = false;
    StopProcess(signal);
  }

  // Back from a stop: the terminal is the program's again once it has the
  // foreground (after fg, not after bg).
  void TakeTerminal() {
    if (!InForeground()) {
      ClearEmergencyRestore();
      Held = false;
      return;
    }
    TakeTerminalBack(Tty);
    if (!Held) ArmEmergencyRestore(Tty, ShapeShown.has_value());
    Held = true;
    CursorShown.reset();
    ShapeOutOfDate = ShapeShown.has_value();
  }

  // On a terminal too small for the screen, a notice until it grows; keys
  // typed meanwhile are kept, Ctrl+C and the break signals end the wait.
  void WaitUntilBigEnough() {
    while (Held && !TerminalBigEnough() && !Breaking()) {
      WriteToTerminal(Tty, SmallTerminalNotice());
      RedrawAll = true;
      Await();
      TakeInput();
      FollowSignals();
    }
  }

  bool Breaking() const { return BrokenByKey || BreakSignalled(); }

  // Hidden before the cells are drawn, shown after them.
  void ShowCursor(std::string& update) {
    int start = 0;
    int stop = 0;
    BiosCursorShape(start, stop);
    const bool shown = CursorVisible() && !ShapeHidesCursor(start);
    if (CursorShown != shown) {
      if (shown) {
        update += Tty.ShowCursor;
      } else {
        update.insert(0, Tty.HideCursor);
      }
      CursorShown = shown;
      // Showing the cursor may put the terminal's own shape back (the
      // Linux console's cnorm does), so the shape follows every show.
      ShapeOutOfDate = shown && ShapeShown.has_value();
    }
  }

  // The shape the model asks for, from the first time the cursor shows.
  void ShowCursorShape(std::string& update) {
    if (!Tty.Shapes.Available() || !CursorShown.value_or(false)) return;
    int start = 0;
    int stop = 0;
    BiosCursorShape(start, stop);
    const CursorStyle style = CursorStyleOf(start, stop);
    if (style == ShapeShown && !ShapeOutOfDate) return;
    if (!ShapeShown) ArmEmergencyRestore(Tty, true);
    ShapeShown = style;
    ShapeOutOfDate = false;
    update += style == CursorStyle::Underline ? Tty.Shapes.Underline : Tty.Shapes.Block;
  }
};

std::optional<TerminalDevice> Device;

void ReleaseAtExit() {
  if (Device) Device->Release();
}

}  // namespace

ConsoleDevice& OpenTerminalDevice() {
  Device.emplace(StartTerminal());
  std::atexit(ReleaseAtExit);
  return *Device;
}

}  // namespace sharelock::console
