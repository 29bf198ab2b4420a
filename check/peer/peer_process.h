#pragma once

// Peer processes: children that carry out file-service requests for the
// checker, so that every open, lock, read and write comes from a process of
// its own, as a second copy of the program would.

#include <sys/types.h>

#include <ctime>
#include <initializer_list>

#include "check/peer/peer_request.h"

namespace sharelock::peer {

struct Peer {
  pid_t Pid = 0;  // 0: not running
  int Requests = -1;
  int Replies = -1;
  int Refusal = 0;  // errno when the system refused it a process or pipes
};

// Forks a peer; Pid stays 0 when the system refuses a process. From the
// first peer on, this process ignores SIGPIPE. With a folder's descriptor,
// the peer keeps it and opens a path only as a plain file's name directly
// in it (peer_service.h).
Peer StartPeer(int folder = -1);

// Sends one request and waits for its answer. A peer that has died answers
// PeerLost; one that does not answer in time is killed and answers PeerSlow
// (either with PeerProcessEnded in Bytes once it was seen to end);
// one still waiting when the watched file server goes silent
// (server_watch.h) is killed and answers PeerServerSilent, with the silence's
// start (wall clock, seconds) in Bytes.
PeerReply AskPeer(Peer& peer, const PeerRequest& request,
                  int timeoutMilliseconds = PeerAnswerSeconds * 1000);

// The answer PeerServerSilent, with since when (wall clock, not 0).
PeerReply ServerSilentReply(std::time_t since);

// SIGKILL, then reaps it. False when it did not end within a bound (stuck
// in the kernel on a dead mount): its files, and what it holds, stay.
bool KillPeer(Peer& peer);

// Closes its request pipe, so that it closes its files and ends; reaps it.
void EndPeer(Peer& peer);

// How many peers this process has started.
int PeersStarted();

// Ends every peer still running once its current call returns (kills one
// that stays stuck in it) and reaps them; true when every one was seen to
// end. Safe inside a signal handler.
bool EndLivePeers();

// How many peers killed while the file server was silent have not yet
// ended (the kernel holds them until it answers); reaps those that have.
int StuckPeers();

// In a process forked beside the run: the run's standard input, output and
// error go to /dev/null, unless among `kept` (-1 entries ignored). The
// kernel can hold such a process in a wait no signal ends (a lookup on a
// silent mount); meanwhile it must not keep a pipe of the run's output
// open, or a reader of that output (a pipeline, an ssh session, the link
// of a serving end) waits for it too. Safe after fork and inside a signal
// handler.
void LetGoOfRunOutput(std::initializer_list<int> kept);

// As LetGoOfRunOutput, and of the other descriptors it inherited only
// `kept` stay.
void KeepOnlyDescriptors(std::initializer_list<int> kept);

// Forks a process that outlives this one, holds only descriptor `keep`,
// and takes no terminal's signals: true in it (which must end with _exit),
// false here once it runs. For a removal that a silent file server may hold
// in the kernel. Safe inside a signal handler.
bool InDetachedProcess(int keep);

// What a call made aside answered: its own result, or, when the watched
// file server stopped answering meanwhile, since when it has not (wall
// clock). Apart, so that no result of the call can read as a silence.
struct AsideAnswer {
  int Result = 0;
  std::time_t ServerSilentSince = 0;  // set: the call was left to the kernel
};

// Makes `call` (an errno-style answer) in a process of its own, so that a
// file server that stops answering meanwhile holds that one, not this one:
// then it is left to end when the kernel lets it.
AsideAnswer CallAside(int (*call)());

enum class Awaited { Readable, Slow, ServerSilent };

// Waits for `fd` to be readable (or closed), bounded by the time and by the
// watched file server going silent; then `silentSince` (when given) is
// when it went silent, as the watch saw it at that moment.
Awaited AwaitReadable(int fd, int timeoutMilliseconds, std::time_t* silentSince = nullptr);

// Another child (the command of a link to another machine) for
// EndLivePeers to end with the peers.
void RememberChild(pid_t pid);
void ForgetChild(pid_t pid);

// Reaps a child that has ended or ends within the bound; false when it is
// still running. Safe inside a signal handler.
bool AwaitChildEnd(pid_t pid, long boundMicroseconds);

}  // namespace sharelock::peer
