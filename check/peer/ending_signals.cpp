/*
 * Adds the ending signals to those already blocked, so an inner hold's restore keeps an outer one.
 */
#include "check/peer/ending_signals.h"

namespace sharelock::peer {

sigset_t BlockEndingSignals() {
  sigset_t ending;
  sigset_t previous;
  sigemptyset(&ending);
  for (int signal : EndingSignals) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &previous);
  return previous;
}

}  // namespace sharelock::peer
