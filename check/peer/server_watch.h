#pragma once

// Whether the file server behind a folder still answers this machine. A
// child process asks it for the file system's figures about once a second
// (a statfs goes to the server on NFS and SMB); a question left unanswered
// for the watch's threshold, or refused as by a server out of reach, makes the
// server silent from the moment it was asked, until one is answered in
// time. A copy's call that waits meanwhile is waiting for the server, not
// failing a check. Without a watch the server is never silent.

#include <cstdint>
#include <ctime>
#include <string>

namespace sharelock::peer {

// The threshold unless one is given: a question that takes longer than
// this is one no loaded server in working order leaves unanswered.
inline constexpr double DefaultSilentAfterSeconds = 5;

// Starts this process's watch of `folder`'s server (once), before anything
// else here touches the folder: a server out of reach from the start is
// then silent too.
void StartServerWatch(const std::string& folder,
                      double silentAfterSeconds = DefaultSilentAfterSeconds);

// The watch's threshold, as started (the default before).
double ServerWatchThreshold();

// Ends the watch, without waiting for a question the kernel still holds.
// Safe inside a signal handler.
void StopServerWatch();

// When (wall clock) the server stopped answering, while it still does not;
// 0 while it answers. Safe inside a signal handler.
std::time_t ServerSilentSince();

// How many times the server has stopped answering so far, counting a
// silence that is going on now.
std::uint32_t ServerSilences();

// When (wall clock) the last of those silences began; 0 when none did.
std::time_t LastServerSilence();

// Has the watch ask again now and waits for that answer, or for the
// silence it shows (at most the threshold and a little): an answer that
// looked like a server out of reach is then known to the watch too.
void SettleServerWatch();

}  // namespace sharelock::peer
