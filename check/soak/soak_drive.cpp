#include "check/soak/soak_drive.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>

#include "check/link/greeting.h"
#include "check/link/peer_link.h"
#include "check/peer/peer_process.h"
#include "check/peer/server_connections.h"
#include "check/peer/server_watch.h"
#include "check/run/first_look.h"
#include "check/run/scratch_file.h"
#include "check/run/server_silence.h"
#include "check/run/surroundings.h"
#include "check/soak/nfs_lease.h"
#include "check/soak/soak_record.h"
#include "check/soak/soak_stream.h"
#include "platform/files/data_file.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait in the loop: answers are stamped when they are read.
constexpr auto LongestWait = std::chrono::milliseconds(50);
// How often this machine's connections to the server are counted, and how
// often another machine's serving end is asked for its count.
constexpr auto CountEvery = std::chrono::milliseconds(500);
constexpr auto CountThereEvery = std::chrono::seconds(1);
// A copy here that could not be started is tried again after this.
constexpr auto RetryPause = std::chrono::seconds(1);

struct Driven {
  int Copy = 0;
  bool There = false;
  Peer Local;
  PeerLink Link;
  bool Gone = false;  // its link broke: nothing more is asked of it
  bool Busy = false;
  // Busy with a question about its machine's file server, not with a
  // request of the copy's.
  bool Asking = false;
  std::size_t InFlight = 0;
  Clock::time_point SentAt;
  Clock::time_point NextAt;
  CopyStream Stream;
};

// Another machine's connections to its file server, as its serving ends
// counted them; when (this machine's wall clock) the last count that
// found no change was asked, and the question out.
struct CountThere {
  std::uint64_t Connections = 0;
  std::time_t CountedAt = 0;
  std::time_t Asked = 0;
  Clock::time_point NextCount;
};

struct Driving {
  std::vector<std::string> Paths;
  std::deque<Driven> Copies;  // stable addresses: the links are not moved
  SoakHistory& History;
  Clock::time_point Began;
  std::optional<MountEntry> Mount;
  // The file server's silence that ends the soak (Since 0: none yet), and
  // the copy whose link told of it when it was the other machine's.
  Silence Stopped;
  Driven* ToldBy = nullptr;
  // This machine's connections to the server, and when they were last
  // counted: one made again ends the soak as a silence does.
  std::uint64_t Connections = 0;
  std::time_t CountedAt = 0;
  Clock::time_point NextCount;
  std::vector<CountThere> There;  // by machine, from the first other one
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
// system has freed it all. A copy there is known to have ended only when
// its serving end said so before its link closed (`endedThere`).
void LoseCopy(Driving& driving, Driven& copy, int error, Clock::time_point now,
              bool endedThere = false) {
  SoakOp& op = driving.History.Ops[copy.InFlight];
  op.Error = error;
  op.End = NeverAnswered;
  copy.Busy = false;
  copy.NextAt = now;
  if (copy.There) {
    copy.Link.Broken = true;
    copy.Gone = true;
    if (endedThere) op.Freed = Since(driving, now);
  } else {
    if (error == PeerSlow) op.End = Since(driving, Clock::now());
    if (KillPeer(copy.Local)) op.Freed = Since(driving, Clock::now());
  }
  Answered(copy.Stream, op);
}

// A link that took no more requests: its serving end may have said
// farewell before it closed.
bool SaidFarewell(Driven& copy) {
  constexpr int FarewellMilliseconds = 200;
  PeerReply reply;
  bool slow = false;
  return ReceiveReply(copy.Link.Replies, reply, FarewellMilliseconds, slow) && IsFarewell(reply);
}

// The copy's next request, in the history as sent.
void Enter(Driving& driving, Driven& copy, bool closing, Clock::time_point now) {
  SoakOp op = NextOperation(copy.Stream, copy.Copy, driving.History.Files, closing);
  op.Start = Since(driving, now);
  copy.InFlight = driving.History.Ops.size();
  driving.History.Ops.push_back(op);
  copy.Busy = true;
  copy.SentAt = now;
}

void Send(Driving& driving, Driven& copy, bool closing, Clock::time_point now) {
  Enter(driving, copy, closing, now);
  if (!copy.There && copy.Local.Pid == 0) copy.Local = StartPeer(ScratchFolder());
  if (!copy.There && copy.Local.Pid == 0) {
    LoseCopy(driving, copy, PeerNotStarted, now);
    copy.NextAt = now + RetryPause;
    return;
  }
  const int fd = copy.There ? copy.Link.Requests : copy.Local.Requests;
  if (!SendRequest(fd, RequestFor(driving, driving.History.Ops[copy.InFlight]))) {
    LoseCopy(driving, copy, PeerLost, now, copy.There && SaidFarewell(copy));
  }
}
int MachineOf(const Driving& driving, const Driven& copy) {
  return driving.History.Copies.at(static_cast<std::size_t>(copy.Copy)).Machine;
}

CountThere& CountOf(Driving& driving, const Driven& copy) {
  return driving.There.at(static_cast<std::size_t>(MachineOf(driving, copy) - 1));
}

// A question about the server that the link left unanswered: the copy is
// gone, as if its Close had met the broken link; what it held may have gone
// from its last answer on (from now on, when its serving end said so).
void LoseAsking(Driving& driving, Driven& copy, Clock::time_point now, bool endedThere = false) {
  copy.Asking = false;
  copy.Busy = false;
  if (!copy.Stream.Open) {
    copy.Link.Broken = true;
    copy.Gone = true;
    return;
  }
  Enter(driving, copy, true, now);
  LoseCopy(driving, copy, PeerLost, now, endedThere);
}

// A connection to the server made again there, or a silence there, ends
// the soak as one here does.
void TakeStateThere(Driving& driving, Driven& copy, const ServerStateThere& state) {
  CountThere& count = CountOf(driving, copy);
  if (driving.Stopped.Since == 0) {
    if (state.SilentSince != 0) {
      driving.Stopped = {"there", state.SilentSince};
    } else if (state.Connections != count.Connections) {
      driving.Stopped = {"there", count.CountedAt, true};
    }
    if (driving.Stopped.Since != 0) driving.ToldBy = &copy;
  }
  count.CountedAt = count.Asked;
}

// Each other machine's serving end is asked about its server now and then,
// through the link of one of its copies that has nothing under way.
void AskMachinesThere(Driving& driving, Clock::time_point now) {
  for (Driven& copy : driving.Copies) {
    if (!copy.There || copy.Gone || copy.Busy) continue;
    CountThere& count = CountOf(driving, copy);
    if (now < count.NextCount) continue;
    // The connection may be made again any time after this.
    count.Asked = std::time(nullptr) - 1;
    count.NextCount = now + CountThereEvery;
    PeerRequest request;
    request.Action = PeerAction::ServerState;
    copy.Busy = true;
    copy.Asking = true;
    copy.SentAt = now;
    if (!SendRequest(copy.Link.Requests, request))
      LoseAsking(driving, copy, now, SaidFarewell(copy));
  }
}

void Receive(Driving& driving, Driven& copy, bool closing) {
  PeerReply reply;
  bool slow = false;
  const int fd = copy.There ? copy.Link.Replies : copy.Local.Replies;
  const bool answered = ReceiveReply(fd, reply, LinkAnswerSeconds * 1000, slow);
  const auto now = Clock::now();
  if (copy.Asking) {
    if (!answered || IsFarewell(reply)) {
      LoseAsking(driving, copy, now, answered);
      return;
    }
    copy.Busy = false;
    copy.Asking = false;
    TakeStateThere(driving, copy, ParseServerState(reply.Bytes));
    return;
  }
  if (!answered) {
    LoseCopy(driving, copy, PeerLost, now);
    return;
  }
  if (copy.There && IsFarewell(reply)) {
    LoseCopy(driving, copy, PeerLost, now, true);
    return;
  }
  SoakOp& op = driving.History.Ops[copy.InFlight];
  op.End = Since(driving, now);
  op.Error = reply.Error;
  op.Took = reply.Microseconds;
  // Its serving end killed the copy, or found it dead, and saw it end.
  if ((op.Error == PeerLost || op.Error == PeerSlow) && reply.Bytes == PeerProcessEnded) {
    op.Freed = op.End;
  }
  if (reply.Error == PeerServerSilent) {
    // The serving end killed the copy waiting for its silent server.
    op.End = NeverAnswered;
    if (driving.Stopped.Since == 0) {
      driving.Stopped = {"there", static_cast<std::time_t>(std::atoll(reply.Bytes.c_str()))};
      driving.ToldBy = &copy;
    }
  }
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
    if (now - copy.SentAt <= bound) continue;
    if (copy.Asking) {
      LoseAsking(driving, copy, now);
    } else {
      LoseCopy(driving, copy, PeerSlow, now);
    }
  }
}

// One pass: requests to the copies whose pause is over, then the answers
// that came. False once every copy has closed its file after the deadline.
bool DriveOnce(Driving& driving, Clock::time_point deadline) {
  auto now = Clock::now();
  const bool closing = now >= deadline;
  auto wake = now + LongestWait;
  bool working = false;
  if (driving.Stopped.Since == 0) {
    if (const std::time_t since = ServerSilentSince(); since != 0)
      driving.Stopped = {"here", since};
  }
  if (driving.Stopped.Since == 0 && driving.Mount && now >= driving.NextCount) {
    // The server may have gone at any time since the last count.
    if (ConnectionsMade(*driving.Mount) != driving.Connections) {
      driving.Stopped = {"here", driving.CountedAt, true};
    }
    driving.CountedAt = std::time(nullptr) - 1;
    driving.NextCount = now + CountEvery;
  }
  if (driving.Stopped.Since == 0 && !closing) AskMachinesThere(driving, now);
  // Once a server is silent nothing more is asked: the answers under way
  // are taken, and the copies here that wait for it are left to the kernel.
  const bool halting = driving.Stopped.Since != 0;
  for (Driven& copy : driving.Copies) {
    if (halting && copy.Busy && !copy.There && ServerSilentSince() != 0) {
      LoseCopy(driving, copy, PeerServerSilent, now);
    }
    if (halting || copy.Gone || copy.Busy) continue;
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

// What names a machine's file server in the lines: this one's, and the
// other machine's that `there` links to.
ServerNames NamesOf(const SoakPlan& plan, const Driving& driving, const Driven* there) {
  ServerNames names;
  char host[256] = {};
  names.HereHost = gethostname(host, sizeof host - 1) == 0 ? host : "(unknown host)";
  names.HereFolder = plan.Folder;
  if (driving.Mount) names.HereSource = driving.Mount->Source;
  if (there != nullptr) {
    names.ThereHost = there->Link.Theirs.HostName;
    names.ThereFolder = there->Link.Theirs.Folder;
    names.ThereSource = there->Link.Theirs.Source;
  }
  return names;
}

// A copy on another machine: a link of its own, greeted and shown to serve
// this folder. A file server that does not answer either side is said to.
bool Connect(const std::string& command, const SoakPlan& plan, const std::string& token,
             Driving& driving, Driven& copy, std::string& problem) {
  Greeting ours = LocalGreeting(WireRole::Checker, plan.Folder, "", driving.Mount);
  ours.SilentAfterMilliseconds = static_cast<std::uint32_t>(plan.SilentAfterSeconds * 1000);
  copy.There = true;
  std::time_t since = 0;
  if (OpenLink(command, ours, copy.Link, problem)) {
    if (ConfirmSameFolder(copy.Link, NameOnly(driving.Paths[0]), token, problem, since))
      return true;
  } else {
    since = copy.Link.Theirs.ServerSilentSince;
  }
  if (since != 0) problem = NotAnsweringLine({"there", since}, NamesOf(plan, driving, &copy));
  return false;
}

bool MakeFiles(const SoakPlan& plan, Driving& driving, SoakRun& run) {
  FirstLook look = LookAtFolder(plan.Folder, plan.Files, plan.ServerWaitSeconds);
  run.Problem = look.Problem;
  if (!look.Warning.empty()) run.Warnings.push_back(look.Warning);
  driving.Paths = std::move(look.Paths);
  driving.Mount = look.Mount;
  run.Mount = look.Mount;
  return run.Problem.empty();
}

// The answer of a call made aside: its refusal's line, or the silence's.
std::string AsideProblem(const AsideAnswer& answer, const std::string& doing, const SoakPlan& plan,
                         const Driving& driving) {
  if (answer.ServerSilentSince != 0) {
    return NotAnsweringLine({"here", answer.ServerSilentSince}, NamesOf(plan, driving, nullptr));
  }
  if (answer.Result == 0) return {};
  return answer.Result == ScratchNotPlain
             ? ScratchNotPlainLine
             : "cannot " + doing + " the scratch file: " + std::strerror(answer.Result);
}

// A workstation that mounts the folder from the same NFSv4 server was given
// the same lease.
int TheirLease(const Greeting& ours, const Greeting& theirs, int lease) {
  const bool sameServer = ours.FileSystemType == "nfs4" && theirs.FileSystemType == "nfs4" &&
                          ours.Source == theirs.Source;
  return sameServer ? lease : 0;
}

bool ConnectPeers(const SoakPlan& plan, int lease, Driving& driving, SoakRun& run) {
  const std::string token = RandomToken();
  run.Problem = AsideProblem(WriteScratchToken(token), "write", plan, driving);
  if (!run.Problem.empty()) return false;
  const Greeting ours = LocalGreeting(WireRole::Checker, plan.Folder, "", driving.Mount);
  for (const std::string& command : plan.PeerCommands) {
    const int machine = static_cast<int>(driving.History.Machines.size());
    for (int n = 0; n < plan.Copies; ++n) {
      Driven& copy = driving.Copies.emplace_back();
      copy.Copy = static_cast<int>(driving.Copies.size()) - 1;
      if (!Connect(command, plan, token, driving, copy, run.Problem)) return false;
      driving.History.Copies.push_back({machine, TheirLease(ours, copy.Link.Theirs, lease)});
    }
    const Greeting& theirs = driving.Copies.back().Link.Theirs;
    driving.History.Machines.push_back(UniqueName(driving.History.Machines, theirs.HostName));
    driving.There.emplace_back();
    if (SameMachine(ours, theirs)) {
      run.Warnings.push_back("the peer " + command +
                             " runs on this machine (the same boot id): nothing crossed a network");
    }
  }
  run.Problem = AsideProblem(EmptyScratchFile(), "empty", plan, driving);
  return run.Problem.empty();
}

// The soak's clock at a wall-clock second.
std::int64_t SoakTimeOf(const Driving& driving, std::time_t when) {
  const double ago = std::max(0.0, std::difftime(std::time(nullptr), when));
  return Since(driving, Clock::now()) - static_cast<std::int64_t>(ago * 1e6);
}

// Only answers the server gave before it went silent say what it keeps
// apart: what was sent after that goes, what was under way then was never
// answered.
void KeepBeforeSilence(Driving& driving) {
  const std::int64_t silent = SoakTimeOf(driving, driving.Stopped.Since);
  std::vector<SoakOp>& ops = driving.History.Ops;
  std::erase_if(ops, [&](const SoakOp& op) { return op.Start >= silent; });
  for (SoakOp& op : ops) {
    if (op.End == NeverAnswered || op.End <= silent) continue;
    op.End = NeverAnswered;
    op.Error = PeerServerSilent;
  }
}

// Waits for the silent server, within the bound; then the soak's WARNING,
// else its Problem.
void AwaitSilentServer(const SoakPlan& plan, Driving& driving, SoakRun& run) {
  const Driven* there = driving.Stopped.To == "there" ? driving.ToldBy : nullptr;
  const ServerNames names = NamesOf(plan, driving, there);
  PeerLink* link = there != nullptr && !there->Link.Broken ? &driving.ToldBy->Link : nullptr;
  try {
    const std::string line =
        driving.Stopped.Reconnected
            ? ReconnectLine(driving.Stopped, names)
            : SilenceLine(driving.Stopped,
                          AwaitServers(driving.Stopped, link, names, plan.ServerWaitSeconds),
                          names);
    run.Warnings.push_back(line + ": the soak ended there; what was answered before it is judged");
  } catch (const SurroundingsTrouble& trouble) {
    run.Problem = trouble.What;
  }
  KeepBeforeSilence(driving);
}

// The link's serving end's answer about its server; false when the link
// broke.
bool AskStateThrough(Driven& copy, ServerStateThere& state) {
  PeerRequest request;
  request.Action = PeerAction::ServerState;
  PeerReply reply;
  if (!AskThroughLink(copy.Link, request, reply) || IsFarewell(reply)) return false;
  state = ParseServerState(reply.Bytes);
  return true;
}

// Each other machine's count before the soak, through its first copy's link.
bool CountThereFirst(Driving& driving, SoakRun& run) {
  for (Driven& copy : driving.Copies) {
    if (!copy.There || CountOf(driving, copy).CountedAt != 0) continue;
    ServerStateThere state;
    if (!AskStateThrough(copy, state)) {
      run.Problem = LinkBrokeLine(copy.Link);
      return false;
    }
    CountOf(driving, copy) = {state.Connections, std::time(nullptr) - 1, 0,
                              Clock::now() + CountThereEvery};
  }
  return true;
}

// Once the copies are done: a connection made again since the last count,
// here or there, ends the soak where that count was.
void CountOnceMore(Driving& driving, SoakRun& run) {
  if (driving.Stopped.Since != 0) return;
  if (driving.Mount && ConnectionsMade(*driving.Mount) != driving.Connections) {
    driving.Stopped = {"here", driving.CountedAt, true};
    return;
  }
  // A machine whose copies are all gone has nothing left there to lose.
  std::vector<bool> counted(driving.There.size(), true);
  for (const Driven& copy : driving.Copies) {
    if (copy.There && !copy.Gone)
      counted[static_cast<std::size_t>(MachineOf(driving, copy) - 1)] = false;
  }
  for (Driven& copy : driving.Copies) {
    if (!copy.There || copy.Gone) continue;
    const std::size_t machine = static_cast<std::size_t>(MachineOf(driving, copy) - 1);
    if (counted[machine]) continue;
    driving.There[machine].Asked = std::time(nullptr) - 1;
    ServerStateThere state;
    if (!AskStateThrough(copy, state)) continue;
    counted[machine] = true;
    TakeStateThere(driving, copy, state);
    if (driving.Stopped.Since != 0) return;
  }
  for (std::size_t machine = 0; machine < counted.size(); ++machine) {
    if (counted[machine]) continue;
    run.Warnings.push_back("no serving end on " + driving.History.Machines[machine + 1] +
                           " answered at the soak's end whether its connection to the file "
                           "server was made again in the soak's last second");
  }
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
  Driving driving{{}, {}, history, Clock::now(), {}, {}, nullptr, 0, 0, {}, {}};
  // Before anything here touches the folder (first_look.h).
  StartServerWatch(plan.Folder, plan.SilentAfterSeconds);
  if (!MakeFiles(plan, driving, run)) return run;
  const int lease = NfsLeaseSeconds(driving.Mount);
  for (int n = 0; n < plan.Copies; ++n) {
    Driven& copy = driving.Copies.emplace_back();
    copy.Copy = n;
    history.Copies.push_back({0, lease});
  }
  if (ConnectPeers(plan, lease, driving, run) && CountThereFirst(driving, run)) {
    for (Driven& copy : driving.Copies) copy.Stream = NewStream(plan.Seed, copy.Copy);
    driving.Began = Clock::now();
    if (driving.Mount) driving.Connections = ConnectionsMade(*driving.Mount);
    driving.CountedAt = std::time(nullptr) - 1;
    const auto deadline =
        driving.Began + std::chrono::microseconds(static_cast<std::int64_t>(plan.Seconds * 1e6));
    while (DriveOnce(driving, deadline)) {
    }
    history.Microseconds = Since(driving, Clock::now());
    CountOnceMore(driving, run);
    if (driving.Stopped.Since != 0) AwaitSilentServer(plan, driving, run);
  }
  EndCopies(driving);
  return run;
}

}  // namespace sharelock::check
