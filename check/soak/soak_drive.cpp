#include "check/soak/soak_drive.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

#include "check/link/greeting.h"
#include "check/link/peer_link.h"
#include "check/peer/peer_process.h"
#include "check/run/scratch_file.h"
#include "check/run/surroundings.h"
#include "check/soak/soak_record.h"
#include "check/soak/soak_stream.h"
#include "platform/files/data_file.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait in the loop: answers are stamped when they are read.
constexpr auto LongestWait = std::chrono::milliseconds(50);
// A copy here that could not be started is tried again after this.
constexpr auto RetryPause = std::chrono::seconds(1);

struct Driven {
  int Copy = 0;
  bool There = false;
  Peer Local;
  PeerLink Link;
  bool Gone = false;  // its link broke: nothing more is asked of it
  bool Busy = false;
  std::size_t InFlight = 0;
  Clock::time_point SentAt;
  Clock::time_point NextAt;
  CopyStream Stream;
};

struct Driving {
  std::vector<std::string> Paths;
  std::deque<Driven> Copies;  // stable addresses: the links are not moved
  SoakHistory& History;
  Clock::time_point Began;
};

std::string NameOnly(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::int64_t Since(const Driving& driving, Clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::microseconds>(when - driving.Began).count();
}

// Copies here and there alike find the files by their names in the folder.
PeerRequest RequestFor(const Driving& driving, const SoakOp& op) {
  PeerRequest request;
  request.Action = op.Action;
  request.Record = op.Record;
  if (op.Action == PeerAction::OpenPath) {
    const std::string& path = driving.Paths.at(static_cast<std::size_t>(op.File - 1));
    request.Name = NameOnly(path);
    request.Access = op.Mode.Access;
    request.Deny = op.Mode.Deny;
  }
  if (op.Action == PeerAction::Write) {
    request.Bytes = SoakRecordBytes(op.Copy, op.Sequence, op.File, op.Record);
  }
  return request;
}

// The copy's process or link is gone with its request unanswered. A copy
// here that is killed for taking too long gets its kill's time as the end:
// until then it held what it held; once its process has ended, the file
// system has freed it all. When a copy there ends is not seen from here.
void LoseCopy(Driving& driving, Driven& copy, int error, Clock::time_point now) {
  SoakOp& op = driving.History.Ops[copy.InFlight];
  op.Error = error;
  op.End = NeverAnswered;
  copy.Busy = false;
  copy.NextAt = now;
  if (copy.There) {
    copy.Link.Broken = true;
    copy.Gone = true;
  } else {
    if (error == PeerSlow) op.End = Since(driving, Clock::now());
    if (KillPeer(copy.Local)) op.Freed = Since(driving, Clock::now());
  }
  Answered(copy.Stream, op);
}

void Send(Driving& driving, Driven& copy, bool closing, Clock::time_point now) {
  SoakOp op = NextOperation(copy.Stream, copy.Copy, driving.History.Files, closing);
  op.Start = Since(driving, now);
  copy.InFlight = driving.History.Ops.size();
  driving.History.Ops.push_back(op);
  copy.Busy = true;
  copy.SentAt = now;
  if (!copy.There && copy.Local.Pid == 0) copy.Local = StartPeer(ScratchFolder());
  if (!copy.There && copy.Local.Pid == 0) {
    LoseCopy(driving, copy, PeerNotStarted, now);
    copy.NextAt = now + RetryPause;
    return;
  }
  const int fd = copy.There ? copy.Link.Requests : copy.Local.Requests;
  if (!SendRequest(fd, RequestFor(driving, op))) LoseCopy(driving, copy, PeerLost, now);
}

void Receive(Driving& driving, Driven& copy, bool closing) {
  PeerReply reply;
  bool slow = false;
  const int fd = copy.There ? copy.Link.Replies : copy.Local.Replies;
  const bool answered = ReceiveReply(fd, reply, LinkAnswerSeconds * 1000, slow);
  const auto now = Clock::now();
  if (!answered) {
    LoseCopy(driving, copy, PeerLost, now);
    return;
  }
  SoakOp& op = driving.History.Ops[copy.InFlight];
  op.End = Since(driving, now);
  op.Error = reply.Error;
  op.Took = reply.Microseconds;
  if (op.Action == PeerAction::Read && op.Error == 0) TraceReadBytes(reply.Bytes, op);
  copy.Busy = false;
  Answered(copy.Stream, op);
  copy.NextAt = closing ? now : now + std::chrono::milliseconds(PauseMilliseconds(copy.Stream));
}

// A copy here that takes longer than a copy may is killed; a link that
// does is given up.
void GiveUpOnSlow(Driving& driving, Clock::time_point now) {
  for (Driven& copy : driving.Copies) {
    if (!copy.Busy) continue;
    const auto bound = std::chrono::seconds(copy.There ? LinkAnswerSeconds : PeerAnswerSeconds);
    if (now - copy.SentAt > bound) LoseCopy(driving, copy, PeerSlow, now);
  }
}

// One pass: requests to the copies whose pause is over, then the answers
// that came. False once every copy has closed its file after the deadline.
bool DriveOnce(Driving& driving, Clock::time_point deadline) {
  auto now = Clock::now();
  const bool closing = now >= deadline;
  auto wake = now + LongestWait;
  bool working = false;
  for (Driven& copy : driving.Copies) {
    if (copy.Gone || copy.Busy) continue;
    if (closing && !copy.Stream.Open) continue;
    working = true;
    if (copy.NextAt > now) {
      wake = std::min(wake, copy.NextAt);
      continue;
    }
    Send(driving, copy, closing, now);
  }
  std::vector<pollfd> waiting;
  std::vector<Driven*> whose;
  for (Driven& copy : driving.Copies) {
    if (!copy.Busy) continue;
    waiting.push_back({copy.There ? copy.Link.Replies : copy.Local.Replies, POLLIN, 0});
    whose.push_back(&copy);
  }
  if (!working && waiting.empty()) return false;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
  const int ready =
      poll(waiting.data(), waiting.size(), static_cast<int>(std::max<long>(0, wait.count())));
  for (std::size_t i = 0; ready > 0 && i < waiting.size(); ++i) {
    if (waiting[i].revents != 0) Receive(driving, *whose[i], closing);
  }
  GiveUpOnSlow(driving, Clock::now());
  return true;
}

std::string UniqueName(const std::vector<std::string>& taken, const std::string& name) {
  std::string unique = name;
  for (int n = 2; std::find(taken.begin(), taken.end(), unique) != taken.end(); ++n) {
    unique = name + "#" + std::to_string(n);
  }
  return unique;
}

// A copy on another machine: a link of its own, greeted and shown to serve
// this folder.
bool Connect(const std::string& command, const std::string& folder, const std::string& token,
             Driving& driving, Driven& copy, std::string& problem) {
  const Greeting ours = LocalGreeting(WireRole::Checker, folder, "");
  copy.There = true;
  return OpenLink(command, ours, copy.Link, problem) &&
         ConfirmSameFolder(copy.Link, NameOnly(driving.Paths[0]), token, problem);
}

bool MakeFiles(const SoakPlan& plan, Driving& driving, std::string& problem) {
  std::string path;
  if (!CreateScratchFile(plan.Folder, path, problem)) {
    problem = plan.Folder + ": " + problem;
    return false;
  }
  driving.Paths.push_back(path);
  while (static_cast<int>(driving.Paths.size()) < plan.Files) {
    if (!CreateMoreScratchFile(plan.Folder, path, problem)) {
      problem = plan.Folder + ": " + problem;
      return false;
    }
    driving.Paths.push_back(path);
  }
  return true;
}

bool ConnectPeers(const SoakPlan& plan, Driving& driving, SoakRun& run) {
  const std::string token = RandomToken();
  if (const int error = WriteScratchToken(token).Result; error != 0) {
    run.Problem = error == ScratchNotPlain
                      ? ScratchNotPlainLine
                      : std::string("cannot write the scratch file: ") + std::strerror(error);
    return false;
  }
  const Greeting ours = LocalGreeting(WireRole::Checker, plan.Folder, "");
  for (const std::string& command : plan.PeerCommands) {
    const int machine = static_cast<int>(driving.History.Machines.size());
    for (int n = 0; n < plan.Copies; ++n) {
      Driven& copy = driving.Copies.emplace_back();
      copy.Copy = static_cast<int>(driving.Copies.size()) - 1;
      if (!Connect(command, plan.Folder, token, driving, copy, run.Problem)) return false;
      driving.History.Copies.push_back({machine});
    }
    const Greeting& theirs = driving.Copies.back().Link.Theirs;
    driving.History.Machines.push_back(UniqueName(driving.History.Machines, theirs.HostName));
    if (SameMachine(ours, theirs)) {
      run.Warnings.push_back("the peer " + command +
                             " runs on this machine (the same boot id): nothing crossed a network");
    }
  }
  if (const int error = EmptyScratchFile().Result; error != 0) {
    run.Problem = error == ScratchNotPlain
                      ? ScratchNotPlainLine
                      : std::string("cannot empty the scratch file: ") + std::strerror(error);
    return false;
  }
  return true;
}

void EndCopies(Driving& driving) {
  for (Driven& copy : driving.Copies) {
    if (copy.There) {
      CloseLink(copy.Link);
    } else {
      EndPeer(copy.Local);
    }
  }
}

}  // namespace

SoakRun RunSoak(const SoakPlan& plan) {
  SoakRun run;
  SoakHistory& history = run.History;
  history.Files = plan.Files;
  history.Records = SoakRecords;
  history.Seed = plan.Seed;
  history.Machines = {"here"};
  Driving driving{{}, {}, history, Clock::now()};
  if (!MakeFiles(plan, driving, run.Problem)) return run;
  for (int n = 0; n < plan.Copies; ++n) {
    Driven& copy = driving.Copies.emplace_back();
    copy.Copy = n;
    history.Copies.push_back({0});
  }
  if (ConnectPeers(plan, driving, run)) {
    for (Driven& copy : driving.Copies) copy.Stream = NewStream(plan.Seed, copy.Copy);
    driving.Began = Clock::now();
    const auto deadline =
        driving.Began + std::chrono::microseconds(static_cast<std::int64_t>(plan.Seconds * 1e6));
    while (DriveOnce(driving, deadline)) {
    }
    history.Microseconds = Since(driving, Clock::now());
  }
  EndCopies(driving);
  return run;
}

}  // namespace sharelock::check
