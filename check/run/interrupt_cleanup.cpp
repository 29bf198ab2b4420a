/*
 * Removes what a run would leave behind, either from a signal handler or at the run's ordinary
 * end. Both ways end the peers before the scratch file goes, with the ending signals held back so
 * that one cleanup cannot interrupt the other. The handler then exits the process, while
 * CleanUpAndDisarm returns with the default actions back.
 */
#include "check/run/interrupt_cleanup.h"

#include <unistd.h>

#include <csignal>

#include "check/peer/aside_hand_over.h"
#include "check/peer/ending_signals.h"
#include "check/peer/peer_process.h"
#include "check/peer/server_watch.h"
#include "check/run/scratch_file.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

void CleanUpAndExit(int signal) {
  // A scratch file being made aside is removed there.
  EndAsideCall();
  EndLivePeers();
  RemoveScratchFile();
  // RemoveScratchFile asks whether the server is silent, so the watch stops only after it.
  StopServerWatch();
  // On a terminal, "\r\x1b[K" first clears the progress line.
  static constexpr char Message[] = "\r\x1b[Ksharelock-check: interrupted; scratch file removed\n";
  // The clearing sequence is 4 bytes: 55 bytes are written to a terminal, 51 elsewhere.
  const char* text = isatty(STDERR_FILENO) == 1 ? Message : Message + 4;
  const std::size_t length = sizeof Message - 1 - (text - Message);
  const ssize_t written = write(STDERR_FILENO, text, length);
  static_cast<void>(written);
  _exit(128 + signal);
}

void Install(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : EndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : EndingSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

void ArmInterruptCleanup() { Install(CleanUpAndExit); }

void CleanUpAndDisarm() {
  const sigset_t previous = BlockEndingSignals();
  EndLivePeers();
  RemoveScratchFile();
  Install(SIG_DFL);
  // An ending signal that came in meanwhile is delivered here, with its default action.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace sharelock::check
