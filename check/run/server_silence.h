#pragma once

// A file server that stops answering during a round: the round's answers
// say nothing about the folder, so its copies are left (those stuck in the
// kernel end when it lets them), the run waits for the server and for them,
// bounded from when it stopped answering, and the round starts again. This
// machine's server is watched here (server_watch.h), the other machine's by
// its serving end, asked through the link. A connection to the server made
// again during a round spoils it too (server_connections.h): a server that
// restarted has forgotten the locks and opens its copies held.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "check/checks/check_result.h"
#include "check/link/peer_link.h"
#include "platform/files/mount_info.h"

namespace sharelock::check {

// The silences both sides have seen so far, the connections to their
// servers they have made, and when this was counted (wall clock).
struct SilenceCount {
  std::uint32_t Here = 0;
  std::uint32_t There = 0;
  std::uint64_t HereConnections = 0;
  std::uint64_t ThereConnections = 0;
  std::time_t Taken = 0;
};

// A silence: on which machine, and from when (wall clock); or a connection
// made again, some time after Since.
struct Silence {
  std::string To;  // "here" or "there"
  std::time_t Since = 0;
  bool Reconnected = false;
};

// What a serving end answers when asked for its server's state
// (PeerAction::ServerState).
struct ServerStateThere {
  std::uint32_t Silences = 0;
  std::time_t SilentSince = 0;  // 0: it answers
  std::time_t LastSilence = 0;
  int Stuck = 0;  // copies still waiting in the kernel for it
  std::uint64_t Connections = 0;
};
ServerStateThere ParseServerState(const std::string& bytes);

// `here`: this machine's folder's mount. Raises SurroundingsTrouble when
// the link breaks.
SilenceCount CountSilences(PeerLink* link, const std::optional<files::MountEntry>& here);

// The silence that began after `before`, or else the connection made again
// since, if any (Since 0 when none). Asks this machine's watch again first,
// so that an answer a silence just spoilt is not taken for the folder's.
Silence SilenceAfter(const SilenceCount& before, PeerLink* link,
                     const std::optional<files::MountEntry>& here);

// What names a file server in the lines: the folder on its machine, and the
// mount's source.
struct ServerNames {
  std::string HereHost;
  std::string HereFolder;
  std::string HereSource;
  std::string ThereHost;
  std::string ThereFolder;
  std::string ThereSource;
};

// Waits until the servers answer both machines again and no copy waits in
// the kernel for them; returns when that was (wall clock). Raises
// SurroundingsTrouble with the line that says which server and since when
// once `boundSeconds` have passed since the silence began.
std::time_t AwaitServers(const Silence& silence, PeerLink* link, const ServerNames& names,
                         double boundSeconds);

// "the file server behind FOLDER (SOURCE) did not answer HOST from 08:12:03
// UTC for 14 s".
std::string SilenceLine(const Silence& silence, std::time_t over, const ServerNames& names);

// "the file server behind FOLDER (SOURCE) has not answered HOST since
// 2026-01-31 08:12:03 UTC".
std::string NotAnsweringLine(const Silence& silence, const ServerNames& names);

// "the connection from HOST to the file server behind FOLDER (SOURCE) was
// made again after 08:12:03 UTC (a server that restarted has forgotten the
// locks and opens it held)".
std::string ReconnectLine(const Silence& silence, const ServerNames& names);

// A server that restarted grants no new opens or locks for its grace
// period (90 s by default on Linux's NFS server), and the kernel waits
// through it: longer than a copy may take to answer. So after the server
// answered again (a silence waited for, or a connection made again) at
// `answeredAgain`, a copy's late answer in a round that began within
// `boundSeconds` of it says nothing about the folder: that round runs
// again while the bound lasts, and past it the run gives up (exit 2),
// never failing a check for it. 0: not since the run began.
enum class LateAnswer { Fails, RunAgain, GiveUp };
LateAnswer JudgeLateAnswer(std::time_t answeredAgain, std::time_t roundBegan, std::time_t now,
                           double boundSeconds);

// "a copy on HOST had no answer within 20 s from the file server behind
// FOLDER (SOURCE), N s after it answered again at 08:12:03 UTC (a restarted
// server grants no opens or locks in its grace period)".
std::string LateInGraceLine(const std::string& to, std::time_t answeredAgain, std::time_t now,
                            const ServerNames& names);

// That line, and that the run gave up on it after `boundSeconds`, which a
// grace period may outlast.
std::string GraceGaveUpLine(const std::string& lateLine, double boundSeconds);

// Checks failed for a copy that had no answer in time, with nothing seen
// that explains it: a server restarted just before the run may be in its
// grace, of which the run saw no start. The WARNING that says so, or
// nothing when no such check failed.
std::string UnseenGraceWarning(const std::vector<CheckGroup>& groups);

// That line, and that the run gave up on it after `boundSeconds`.
std::string GaveUpLine(const Silence& silence, const ServerNames& names, double boundSeconds);

}  // namespace sharelock::check
