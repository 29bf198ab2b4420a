#include "platform/console/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/console/console.h"

namespace sharelock::console {

namespace {

constexpr int BreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,
                                SIGQUIT, SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ,
                                SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM};

// Everything the handlers touch is set before they are installed.
int WakePipe[2] = {-1, -1};
int TerminalFd = -1;
volatile sig_atomic_t BreakSeen = 0;
volatile sig_atomic_t ResizeSeen = 0;
volatile sig_atomic_t ContinueSeen = 0;
volatile sig_atomic_t StopSeen = 0;

struct EmergencyRestore {
  volatile sig_atomic_t Armed = 0;
  int Fd = -1;
  termios Modes{};
  char Bytes[512]{};
  std::size_t Length = 0;
};
EmergencyRestore Restore;

struct sigaction PreviousActions[NSIG];

void Wake() {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(WakePipe[1], &byte, 1);
  errno = saved;
}

void OnBreakSignal(int signal) {
  BreakSeen = 1;
  RequestBreak(128 + signal);
  Wake();
}

void OnResizeSignal(int) {
  ResizeSeen = 1;
  Wake();
}

void OnContinueSignal(int) {
  ContinueSeen = 1;
  Wake();
}

// In the background the program's own terminal call (a read, a write, a
// mode change) raised the signal and waits for it: stopping here is the
// only way on, and the terminal is not the program's to give back. In the
// foreground the device gives the terminal back at its next step first.
void OnStopSignal(int signal) {
  const int saved = errno;
  if (InForeground()) {
    StopSeen = signal;
    Wake();
  } else {
    StopProcess(signal);
  }
  errno = saved;
}

void OnFatalSignal(int signal) {
  if (Restore.Armed != 0) {
    Restore.Armed = 0;
    [[maybe_unused]] const ssize_t written = write(Restore.Fd, Restore.Bytes, Restore.Length);
    tcsetattr(Restore.Fd, TCSAFLUSH, &Restore.Modes);
  }
  // The signal is blocked while this runs: raised again, it arrives under
  // its previous action as soon as this returns (a fault re-faults).
  sigaction(signal, &PreviousActions[signal], nullptr);
  raise(signal);
}

void Catch(int signal, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, &PreviousActions[signal]);
}

// A signal the program was started with ignored stays ignored (a stop
// signal so too: whoever started the program wants no stops).
void CatchUnlessIgnored(int signal, void (*handler)(int), int flags = SA_RESTART) {
  Catch(signal, handler, flags);
  if (PreviousActions[signal].sa_handler == SIG_IGN) {
    sigaction(signal, &PreviousActions[signal], nullptr);
  }
}

void OpenWakePipe() {
  if (WakePipe[0] >= 0) return;
  if (pipe2(WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    WakePipe[0] = WakePipe[1] = -1;
  }
}

}  // namespace

void InstallTerminalSignals(int terminalFd) {
  OpenWakePipe();
  TerminalFd = terminalFd;
  BreakSeen = 0;
  ResizeSeen = 0;
  ContinueSeen = 0;
  StopSeen = 0;
  for (const int signal : BreakSignals) Catch(signal, OnBreakSignal);
  for (const int signal : FatalSignals) CatchUnlessIgnored(signal, OnFatalSignal);
  // Not restarted: a read or write the stop cut short gives up, and the
  // device, told of the stop, takes over (ncurses retries mode changes).
  for (const int signal : StopSignals) CatchUnlessIgnored(signal, OnStopSignal, 0);
  Catch(SIGWINCH, OnResizeSignal);
  Catch(SIGCONT, OnContinueSignal);
}

void RemoveTerminalSignals() {
  for (const int signal : BreakSignals) sigaction(signal, &PreviousActions[signal], nullptr);
  for (const int signal : FatalSignals) sigaction(signal, &PreviousActions[signal], nullptr);
  for (const int signal : StopSignals) sigaction(signal, &PreviousActions[signal], nullptr);
  sigaction(SIGWINCH, &PreviousActions[SIGWINCH], nullptr);
  sigaction(SIGCONT, &PreviousActions[SIGCONT], nullptr);
  for (int& end : WakePipe) {
    if (end >= 0) close(end);
    end = -1;
  }
}

void BlockEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : BreakSignals) sigaddset(&ending, signal);
  for (const int signal : StopSignals) sigaddset(&ending, signal);
  sigaddset(&ending, SIGQUIT);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
}

void SetEmergencyRestore(int fd, const termios& modes, std::string_view bytes) {
  Restore.Armed = 0;
  Restore.Fd = fd;
  Restore.Modes = modes;
  Restore.Length = std::min(bytes.size(), sizeof Restore.Bytes);
  std::memcpy(Restore.Bytes, bytes.data(), Restore.Length);
  Restore.Armed = 1;
}

void ClearEmergencyRestore() { Restore.Armed = 0; }

int WakeDescriptor() { return WakePipe[0]; }

void DrainWakeDescriptor() {
  char bytes[64];
  while (read(WakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool BreakSignalled() { return BreakSeen != 0; }

bool TakeResizeSignal() {
  if (ResizeSeen == 0) return false;
  ResizeSeen = 0;
  return true;
}

bool TakeContinueSignal() {
  if (ContinueSeen == 0) return false;
  ContinueSeen = 0;
  return true;
}

int TakeStopSignal() {
  const int signal = StopSeen;
  StopSeen = 0;
  return signal;
}

bool InForeground() { return TerminalFd >= 0 && tcgetpgrp(TerminalFd) == getpgrp(); }

// Async-signal-safe: also called from OnStopSignal, where `signal` is
// blocked until the handler returns.
void StopProcess(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction ours {};
  sigaction(signal, &byDefault, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigset_t mask;
  sigprocmask(SIG_UNBLOCK, &only, &mask);
  raise(signal);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(signal, &ours, nullptr);
  ContinueSeen = 1;
  Wake();
}

}  // namespace sharelock::console
