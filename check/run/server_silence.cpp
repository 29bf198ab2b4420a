/*
 * Finds out whether a file server fell silent, or a connection to it was made again, during a
 * stretch of work, and waits for it to answer. CountSilences takes both machines' counters before
 * the work and SilenceAfter compares them with fresh ones, so the first must be kept. AwaitServers
 * then polls both sides until neither is silent nor has stuck copies, or raises trouble once the
 * bound is spent. This machine's state comes from its own watch, the other's as text through the
 * link; a null link stands for zeros.
 */
#include "check/run/server_silence.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "check/peer/peer_process.h"
#include "check/peer/server_connections.h"
#include "check/peer/server_watch.h"
#include "check/report/answer_text.h"
#include "check/run/surroundings.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto AskAgainEvery = std::chrono::milliseconds(500);

// One machine's view of its file server.
using SideState = ServerStateThere;

SideState StateHere(const std::optional<files::MountEntry>& mount = std::nullopt) {
  return {ServerSilences(), ServerSilentSince(), LastServerSilence(), StuckPeers(),
          mount ? ConnectionsMade(*mount) : 0};
}

SideState StateThere(PeerLink& link) {
  PeerRequest request;
  request.Action = PeerAction::ServerState;
  PeerReply reply;
  if (!AskThroughLink(link, request, reply)) RaiseTrouble(LinkBrokeLine(link));
  return ParseServerState(reply.Bytes);
}

std::string UtcTime(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// Anything other than "here" names the other machine, so a host name works as `to` as well as
// "there".
std::string ServerOf(const std::string& to, const ServerNames& names) {
  const bool here = to == "here";
  const std::string& folder = here ? names.HereFolder : names.ThereFolder;
  const std::string& source = here ? names.HereSource : names.ThereSource;
  return "the file server behind " + folder + (source.empty() ? "" : " (" + source + ")");
}

std::string HostOf(const std::string& to, const ServerNames& names) {
  return to == "here" ? names.HereHost : names.ThereHost;
}

std::string Seconds(double seconds) {
  std::ostringstream text;
  text << std::round(seconds * 10) / 10;
  return text.str();
}

std::string GaveUp(double boundSeconds) {
  return ": gave up after " + Seconds(boundSeconds) + " s (--server-wait)";
}

// Needs a side still silent or holding stuck copies. A silence still going is named with its own
// start, this machine's first; stuck copies alone have no such start, so their line dates from
// `first`, the silence waited for.
[[noreturn]] void GiveUp(const SideState& here, const SideState& there, const Silence& first,
                         const ServerNames& names, double boundSeconds) {
  Silence going;
  if (here.SilentSince != 0) {
    going = {"here", here.SilentSince};
  } else if (there.SilentSince != 0) {
    going = {"there", there.SilentSince};
  } else {
    const std::string to = here.Stuck != 0 ? "here" : "there";
    RaiseTrouble("copies on " + HostOf(to, names) + " still wait in the kernel for " +
                 ServerOf(to, names) + ", silent from " + UtcTime(first.Since) +
                 GaveUp(boundSeconds));
  }
  RaiseTrouble(GaveUpLine(going, names, boundSeconds));
}

}  // namespace

// Reads five numbers parted by white space, in the order Silences, SilentSince, LastSilence,
// Stuck, Connections, which the answering side has to keep. Fields the text does not reach stay 0.
ServerStateThere ParseServerState(const std::string& bytes) {
  ServerStateThere state;
  long long since = 0;
  long long last = 0;
  std::istringstream(bytes) >> state.Silences >> since >> last >> state.Stuck >> state.Connections;
  state.SilentSince = static_cast<std::time_t>(since);
  state.LastSilence = static_cast<std::time_t>(last);
  return state;
}

// The time is read after the counters, as a braced list is evaluated left to right; SilenceAfter
// uses it as Since for a connection made again.
SilenceCount CountSilences(PeerLink* link, const std::optional<files::MountEntry>& here) {
  const SideState there = link != nullptr ? StateThere(*link) : SideState{};
  return {ServerSilences(), there.Silences, StateHere(here).Connections, there.Connections,
          std::time(nullptr)};
}

Silence SilenceAfter(const SilenceCount& before, PeerLink* link,
                     const std::optional<files::MountEntry>& mount) {
  SettleServerWatch();
  const SideState here = StateHere(mount);
  // Silences come before connections, because a silence brings its own start time. With
  // before.Here at 2 and 3 now, the answer is "here", and the other machine is not asked.
  if (here.Silences != before.Here) return {"here", here.LastSilence};
  const SideState there = link != nullptr ? StateThere(*link) : SideState{};
  if (there.Silences != before.There) return {"there", there.LastSilence};
  if (here.Connections != before.HereConnections) return {"here", before.Taken, true};
  if (there.Connections != before.ThereConnections) return {"there", before.Taken, true};
  return {};
}

std::time_t AwaitServers(const Silence& silence, PeerLink* link, const ServerNames& names,
                         double boundSeconds) {
  // The other machine's clock may differ from this one's: what has passed
  // already counts only as far as the bound.
  const double passed =
      std::clamp(std::difftime(std::time(nullptr), silence.Since), 0.0, boundSeconds);
  // With a bound of 60 s and a silence that began 14 s ago, 46 s are left. A start ahead of this
  // clock counts as 0 passed, and one 500 s back as 60, so the deadline is now.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(boundSeconds - passed));
  for (;;) {
    // Both sides are asked before the deadline is looked at, so even a spent bound gets one look.
    // Stuck copies hold the wait open after the server itself answers.
    const SideState here = StateHere();
    const SideState there = link != nullptr ? StateThere(*link) : SideState{};
    if (here.SilentSince == 0 && here.Stuck == 0 && there.SilentSince == 0 && there.Stuck == 0) {
      return std::time(nullptr);
    }
    if (Clock::now() >= deadline) GiveUp(here, there, silence, names, boundSeconds);
    std::this_thread::sleep_for(AskAgainEvery);
  }
}

std::string NotAnsweringLine(const Silence& silence, const ServerNames& names) {
  return ServerOf(silence.To, names) + " has not answered " + HostOf(silence.To, names) +
         " since " + UtcTime(silence.Since);
}

// Since may come from the other machine's clock and lie after `over`; the length is then given as
// 0.
std::string SilenceLine(const Silence& silence, std::time_t over, const ServerNames& names) {
  return ServerOf(silence.To, names) + " did not answer " + HostOf(silence.To, names) + " from " +
         UtcTime(silence.Since) + " for " +
         Seconds(std::max(0.0, std::difftime(over, silence.Since))) + " s";
}

std::string ReconnectLine(const Silence& silence, const ServerNames& names) {
  return "the connection from " + HostOf(silence.To, names) + " to " + ServerOf(silence.To, names) +
         " was made again after " + UtcTime(silence.Since) +
         " (a server that restarted has forgotten the locks and opens it held)";
}

LateAnswer JudgeLateAnswer(std::time_t answeredAgain, std::time_t roundBegan, std::time_t now,
                           double boundSeconds) {
  // With a bound of 90 and the server back at 1000, a round begun at 1095 fails; one begun at 1020
  // runs again if now is 1080, and gives up from 1090. A round begun before 1000 gives a negative
  // difference and counts as within the bound.
  if (answeredAgain == 0 || std::difftime(roundBegan, answeredAgain) >= boundSeconds)
    return LateAnswer::Fails;
  return std::difftime(now, answeredAgain) < boundSeconds ? LateAnswer::RunAgain
                                                          : LateAnswer::GiveUp;
}

std::string LateInGraceLine(const std::string& to, std::time_t answeredAgain, std::time_t now,
                            const ServerNames& names) {
  return "a copy on " + HostOf(to, names) + " had no answer within " +
         std::to_string(PeerAnswerSeconds) + " s from " + ServerOf(to, names) + ", " +
         Seconds(std::max(0.0, std::difftime(now, answeredAgain))) +
         " s after it answered again at " + UtcTime(answeredAgain) +
         " (a restarted server grants no opens or locks in its grace period)";
}

std::string GraceGaveUpLine(const std::string& lateLine, double boundSeconds) {
  return lateLine + GaveUp(boundSeconds) + ", which a server's grace period may outlast";
}

std::string UnseenGraceWarning(const std::vector<CheckGroup>& groups) {
  const std::string late = DescribeAnswer(PeerSlow);
  int failed = 0;
  for (const CheckGroup& group : groups) {
    for (const CheckOutcome& check : group.Checks) {
      // The match is by text, so Got has to hold the very wording DescribeAnswer gives for
      // PeerSlow; a late answer in a check that passed is not counted.
      if (!check.Passed && check.Got == late) ++failed;
    }
  }
  if (failed == 0) return {};
  return std::to_string(failed) + (failed == 1 ? " check" : " checks") + " failed with " + late +
         ": a file server restarted shortly before this run grants no opens or locks in its "
         "grace period (90 s by default for Linux's NFS server), of which this run saw "
         "nothing; after such a restart, run it again once the grace is over";
}

std::string GaveUpLine(const Silence& silence, const ServerNames& names, double boundSeconds) {
  return NotAnsweringLine(silence, names) + GaveUp(boundSeconds);
}

}  // namespace sharelock::check
