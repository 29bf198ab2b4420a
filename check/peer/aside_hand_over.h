#pragma once

// A call made in a process of its own that answers in bytes and may hand
// over one descriptor it opened: the first looks at a folder (is it there,
// its mount, the scratch file made in it), which a file server out of reach
// would otherwise hold this process in. The process holds nothing of this
// one's but its way back, and takes no terminal's signals; left to the
// kernel when given up on, it undoes what it did once it finds its answer
// not taken.

#include <ctime>
#include <string>

namespace sharelock::peer {

struct AsideJob {
  // There: the answer, and a descriptor to hand over (-1: none).
  void (*Call)(std::string& bytes, int& descriptor) = nullptr;
  // There, when the answer was not taken (this process gave up or ended).
  void (*Undo)() = nullptr;
  // Here, with the ending signals held, so that what it takes is known to
  // their handlers at once; false: not taken, undone there.
  bool (*Take)(const std::string& bytes, int descriptor) = nullptr;
};

struct HandedOver {
  bool Answered = false;
  std::string Bytes;
  int Descriptor = -1;  // this process's now
  // Not answered: since when (wall clock) the watched file server has not
  // answered.
  std::time_t ServerSilentSince = 0;
};

// Waits as long as the watched server (server_watch.h) answers, and through
// a silence of it for `boundSeconds` from when it began; with
// `longestSeconds` above 0, no longer than that whatever the watch says
// (for a folder whose server is not the watched one).
HandedOver CallAsideHandingOver(const AsideJob& job, double boundSeconds,
                                double longestSeconds = 0);

// On an ending signal: the call under way, if any, is told its answer will
// not be taken, and waited for (briefly, and not while the server is
// silent) to undo what it did. Safe inside a signal handler.
void EndAsideCall();

}  // namespace sharelock::peer
