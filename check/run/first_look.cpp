/*
 * Makes a run's scratch files and finds the folder's mount before any check, and separately judges
 * how far locks reach from the working folder. The lookups that a silent file server could hold
 * are made aside within a bound, and their answer comes back as text. LookAtFolder tells a refusal
 * by the folder itself from one that a silence may have caused, and looks again only after the
 * latter.
 */
#include "check/run/first_look.h"

#include <unistd.h>

#include <cstdio>

#include "check/peer/aside_hand_over.h"
#include "check/peer/server_watch.h"
#include "check/run/folder_whereabouts.h"
#include "check/run/scratch_file.h"
#include "check/run/server_silence.h"
#include "check/run/surroundings.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

// A look refused while the server was silent may be the silence's doing:
// looked at again once it answers, this often at most.
constexpr int LookAttempts = 3;

ServerNames NamesHere(const std::string& folder) {
  ServerNames names;
  char host[256] = {};
  names.HereHost = gethostname(host, sizeof host - 1) == 0 ? host : "(unknown host)";
  names.HereFolder = folder;
  if (const auto mount = MountByPathText(folder)) names.HereSource = mount->Source;
  return names;
}

void WhereaboutsOfWorkingFolder(std::string& bytes, int&) { bytes = FolderWhereabouts("."); }

}  // namespace

FirstLook LookAtFolder(const std::string& folder, int files, double boundSeconds) {
  FirstLook look;
  for (int attempt = 1;; ++attempt) {
    const ScratchMade made = MakeScratchFilesAside(folder, files, boundSeconds);
    if (!made.Paths.empty()) {
      look.Paths = made.Paths;
      look.Mount = MountOfWhereabouts(made.Whereabouts);
      if (ServerSilences() != 0) {
        ServerNames names = NamesHere(folder);
        // The mount found by device and resolved path takes the place of the one read from the
        // path's text alone.
        if (look.Mount) names.HereSource = look.Mount->Source;
        look.AnsweredAgain = std::time(nullptr);
        look.Warning = SilenceLine({"here", LastServerSilence()}, look.AnsweredAgain, names) +
                       ": the run began once it answered";
      }
      return look;
    }
    std::time_t since = made.ServerSilentSince;
    // The look may have failed before the watch noticed a silence, so the watch is settled and
    // asked before the folder is blamed.
    if (since == 0) {
      SettleServerWatch();
      since = ServerSilentSince();
    }
    // On the third look spoilt by a silence the problem is set, but the wait still happens: if the
    // server answers, this problem is returned, otherwise the trouble's line replaces it.
    if (since == 0 || attempt == LookAttempts) {
      look.Problem = folder + ": " + made.Problem;
      if (since == 0) return look;
    }
    try {
      AwaitServers({"here", since}, nullptr, NamesHere(folder), boundSeconds);
    } catch (const SurroundingsTrouble& trouble) {
      look.Problem = trouble.What;
      return look;
    }
    if (!look.Problem.empty()) return look;
  }
}

files::LockVerdict LookAtWorkingFolder() {
  const double longest = ServerWatchThreshold();
  const HandedOver handed =
      CallAsideHandingOver({WhereaboutsOfWorkingFolder, nullptr, nullptr}, longest, longest);
  if (handed.Answered) return files::JudgeLockReach(MountOfWhereabouts(handed.Bytes));
  files::LockVerdict verdict;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", longest);
  verdict.Reason =
      std::string("the working folder's file server did not answer within ") + seconds + " s";
  return verdict;
}

}  // namespace sharelock::check
