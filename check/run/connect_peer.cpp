/*
 * Brings up the link to the other machine, then shows that both ends see the same folder. The
 * greeting comes first, since later lines take the other end's names from it; a fresh token is
 * then written here and read back there. Either step may meet a silent file server and is then
 * tried again after a wait. An empty string returned means success, anything else is the line that
 * says why not.
 */
#include "check/run/connect_peer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "check/link/greeting.h"
#include "check/run/scratch_file.h"
#include "check/run/surroundings.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

// The token's writing and reading back, spoilt by a silence, is tried
// again this often at most.
constexpr int TokenAttempts = 3;

// With no slash in the path, npos + 1 wraps to 0 and the whole text is the name.
std::string NameOnly(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::uint32_t Milliseconds(double seconds) {
  return static_cast<std::uint32_t>(std::lround(seconds * 1000));
}

// The link up and greeted. A serving end whose file server did not answer
// its first look is linked again, within the bound from when it was first
// told. The problem when not.
std::string OpenPeerLink(const std::string& command, CheckRun& run, PeerLink& link,
                         const RunLength& length) {
  Greeting ours = LocalGreeting(WireRole::Checker, run.Folder, "", run.FolderMount);
  ours.SilentAfterMilliseconds = Milliseconds(length.SilentAfterSeconds);
  // The bound is measured on the steady clock, which a change of the wall clock cannot shift; the
  // silence's own times are wall clock, for the lines.
  const auto start = std::chrono::steady_clock::now();
  const auto bound = std::chrono::duration<double>(length.ServerWaitSeconds);
  std::time_t firstSince = 0;
  for (;;) {
    std::string problem;
    if (OpenLink(command, ours, link, problem)) {
      if (firstSince != 0) {
        run.Warnings.push_back(
            SilenceLine({"there", firstSince}, std::time(nullptr), NamesOf(run, &link)) +
            ": the run began once it answered");
      }
      return {};
    }
    const std::time_t since = link.Theirs.ServerSilentSince;
    if (since == 0) return problem;
    // Kept from the first refusal, so that the lines give the whole silence and not its last
    // stretch.
    if (firstSince == 0) firstSince = since;
    const Silence silence{"there", firstSince};
    // NamesOf reads link.Theirs, so the names are taken before the link is closed.
    const ServerNames names = NamesOf(run, &link);
    CloseLink(link);
    if (std::chrono::steady_clock::now() - start >= bound) {
      return GaveUpLine(silence, names, length.ServerWaitSeconds);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace

std::string ConnectPeer(const std::string& command, CheckRun& run, PeerLink& link,
                        const RunLength& length) {
  if (std::string problem = OpenPeerLink(command, run, link, length); !problem.empty()) {
    return problem;
  }
  run.Theirs = link.Theirs;
  if (SameMachine(LocalGreeting(WireRole::Checker, run.Folder, "", run.FolderMount), link.Theirs)) {
    run.Warnings.push_back(
        "the peer runs on this machine (the same boot id): nothing crossed a network");
  }
  const std::string token = RandomToken();
  for (int attempt = 1;; ++attempt) {
    Silence silence;
    std::string problem;
    // A silence here or there falls through to the wait below; a refusal with no silence behind it
    // is final and returns at once.
    if (const AsideAnswer answer = WriteScratchToken(token); answer.ServerSilentSince != 0) {
      silence = {"here", answer.ServerSilentSince};
      problem = NotAnsweringLine(silence, NamesOf(run, &link));
    } else if (const int error = answer.Result; error != 0) {
      return error == ScratchNotPlain
                 ? ScratchNotPlainLine
                 : std::string("cannot write the scratch file: ") + std::strerror(error);
    } else if (ConfirmSameFolder(link, NameOnly(run.ScratchFile), token, problem, silence.Since)) {
      return {};
    } else if (silence.Since == 0) {
      return problem;
    } else {
      silence.To = "there";
    }
    if (attempt == TokenAttempts) return problem;
    try {
      // The time is kept because RunRoundOverSilences judges late answers by it. After the wait
      // the token is written again, not just read back again.
      run.AnsweredAgain =
          AwaitServers(silence, &link, NamesOf(run, &link), length.ServerWaitSeconds);
    } catch (const SurroundingsTrouble& trouble) {
      return trouble.What;
    }
  }
}

}  // namespace sharelock::check
