#include "check/link/serving_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <set>

#include "check/link/greeting.h"
#include "check/link/peer_link.h"
#include "check/peer/aside_hand_over.h"
#include "check/peer/ending_signals.h"
#include "check/peer/peer_process.h"
#include "check/peer/server_connections.h"
#include "check/peer/server_watch.h"
#include "check/run/folder_whereabouts.h"
#include "check/run/scratch_file.h"
#include "check/run/surroundings.h"
#include "platform/files/error_numbers.h"
#include "platform/files/plain_file.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;
using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

constexpr char Program[] = "sharelock-check --serve";

// The scratch files this serving end made, by number, and its folder, where
// the signal handler finds them.
int Folder = -1;
volatile sig_atomic_t Made[ScratchNameCount + 1];
char MadeNames[ScratchNameCount + 1][32];

void RemoveMadeFilesHere() {
  for (int number = 1; number <= ScratchNameCount; ++number) {
    if (Made[number] == 0) continue;
    unlinkat(Folder, MadeNames[number], 0);
    Made[number] = 0;
  }
}

// While the file server is silent, by a process of its own that the
// kernel holds until it answers. Safe inside a signal handler.
void RemoveMadeFiles() {
  if (ServerSilentSince() == 0) {
    RemoveMadeFilesHere();
  } else if (InDetachedProcess(Folder)) {
    RemoveMadeFilesHere();
    _exit(0);
  } else {
    for (auto& made : Made) made = 0;
  }
}

// The last frame, made ahead of time: a PeerLost that says the serving end
// ended with all its copies, so that the checker knows their files were
// closed and not only that the link broke. Never sent into the middle of a
// reply (the frames would mix), nor when a copy may live on.
char Farewell[64];
std::size_t FarewellLength = 0;
int FarewellTo = -1;
volatile sig_atomic_t Replying = 0;
// A signal that came while a reply was being written: it ends this process
// once the reply is whole, or a second later if the write stays blocked.
volatile sig_atomic_t EndingSignal = 0;
constexpr unsigned ReplyGraceSeconds = 1;

void PrepareFarewell(int output) {
  PeerReply reply;
  reply.Error = PeerLost;
  reply.Bytes = ServingEndEnded;
  const std::string frame = ReplyFrame(reply);
  static_assert(4 + 4 + 1 + 4 + 4 + sizeof ServingEndEnded <= sizeof Farewell);
  std::memcpy(Farewell, frame.data(), frame.size());
  FarewellLength = frame.size();
  FarewellTo = output;
}

// Safe inside a signal handler.
void SayFarewell() {
  for (std::size_t written = 0; written < FarewellLength;) {
    const ssize_t n = write(FarewellTo, Farewell + written, FarewellLength - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

// Safe inside a signal handler.
[[noreturn]] void EndNow(int signal, bool farewell) {
  alarm(0);
  EndAsideCall();
  if (EndLivePeers() && farewell) SayFarewell();
  RemoveMadeFiles();
  StopServerWatch();
  _exit(128 + signal);
}

void EndAtOnce(int signal) {
  if (EndingSignal != 0) EndNow(EndingSignal, false);  // the reply did not end in time
  if (Replying != 0) {
    EndingSignal = signal;
    alarm(ReplyGraceSeconds);
    return;
  }
  EndNow(signal, true);
}

// After each reply: a signal held back meanwhile takes effect now.
void RepliedTo() {
  Replying = 0;
  if (EndingSignal == 0) return;
  BlockEndingSignals();
  EndNow(EndingSignal, true);
}

void ArmEnding() {
  struct sigaction action {};
  action.sa_handler = EndAtOnce;
  sigemptyset(&action.sa_mask);
  for (int signal : EndingSignals) sigaddset(&action.sa_mask, signal);
  sigaddset(&action.sa_mask, SIGALRM);
  for (int signal : EndingSignals) sigaction(signal, &action, nullptr);
  sigaction(SIGALRM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

std::string FolderProblem(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  return S_ISDIR(info.st_mode) ? "" : "not a folder";
}

// The first look at the folder, made aside (aside_hand_over.h): "problem
// TEXT", or "ok" and where it lies, with the folder opened once: every name
// is then looked up in this folder and no other, whatever becomes of its
// path meanwhile.
std::string Looked;

void LookThere(std::string& bytes, int& descriptor) {
  std::string problem = FolderProblem(Looked);
  if (problem.empty()) descriptor = open(Looked.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (problem.empty() && descriptor < 0) problem = std::strerror(errno);
  bytes = problem.empty() ? "ok\n" + FolderWhereabouts(Looked) : "problem " + problem;
}

struct ServedFolder {
  int Folder = -1;
  std::optional<MountEntry> Mount;
  std::string Problem;
  std::time_t ServerSilentSince = 0;
};

// Not waited for through a silence: the checker, told, waits and links again.
ServedFolder LookAtServedFolder(const std::string& folder) {
  Looked = folder;
  const HandedOver handed = CallAsideHandingOver({LookThere, nullptr, nullptr}, 0);
  ServedFolder served;
  served.ServerSilentSince = handed.ServerSilentSince;
  if (served.ServerSilentSince != 0) {
    served.Problem = "its file server does not answer";
    // For the checker's line about that server.
    served.Mount = MountByPathText(folder);
  } else if (!handed.Answered) {
    served.Problem = "the process that looked at it ended without an answer";
  } else if (handed.Bytes.starts_with("problem ")) {
    served.Problem = handed.Bytes.substr(8);
  } else if (handed.Descriptor < 0) {
    served.Problem = "the look made aside gave no answer";
  } else {
    served.Folder = handed.Descriptor;
    served.Mount = MountOfWhereabouts(handed.Bytes.substr(handed.Bytes.find('\n') + 1));
  }
  return served;
}

struct ServedCopy {
  Peer Process;
  std::set<std::int32_t> Open;  // its file numbers that hold an open
};

struct Served {
  std::array<ServedCopy, ServedCopies> Copies;
};

// Refused, with one line here and why in the answer.
PeerReply Refused(const std::string& why) {
  std::cerr << Program << ": refused: " << TerminalSafe(why) << "\n";
  PeerReply reply;
  reply.Error = PeerRefused;
  reply.Bytes = why;
  return reply;
}

// The folder's mount, found by the first look.
std::optional<MountEntry> ServedMount;

// "SILENCES SINCE LAST STUCK CONNECTIONS": how often the file server
// stopped answering this machine, since when it has not (0: it answers),
// when the last silence began, how many copies still wait in the kernel
// for it, and how many connections to it this machine has made.
PeerReply ServerState() {
  PeerReply reply;
  reply.Bytes = std::to_string(ServerSilences()) + " " + std::to_string(ServerSilentSince()) + " " +
                std::to_string(LastServerSilence()) + " " + std::to_string(StuckPeers()) + " " +
                std::to_string(ServedMount ? ConnectionsMade(*ServedMount) : 0);
  return reply;
}

PeerReply Forward(ServedCopy& copy, PeerRequest request) {
  if (copy.Process.Pid == 0) copy.Process = StartPeer(Folder);
  if (copy.Process.Pid == 0) {
    PeerReply reply;
    reply.Error = PeerNotStarted;
    reply.Bytes = NoPeerProcess(copy.Process.Refusal);
    return reply;
  }
  request.Copy = 0;
  PeerReply reply = AskPeer(copy.Process, request);
  // What the copy holds open, as far as its answers show.
  if (copy.Process.Pid == 0 || request.Action == PeerAction::CloseAll) copy.Open.clear();
  if (reply.Error == 0 && request.Action == PeerAction::OpenPath) {
    copy.Open.insert(request.FileNumber);
  }
  if (reply.Error == 0 && request.Action == PeerAction::Close) copy.Open.erase(request.FileNumber);
  if (reply.Error == PeerRefused) {
    std::cerr << Program << ": refused: " << TerminalSafe(reply.Bytes) << "\n";
  }
  return reply;
}

// A scratch name that is not there yet is made, empty, and remembered, so
// that it goes when this serving end does. The copy about to open it looks
// and makes it, so that a file server that stops answering meanwhile holds
// the copy, not this process; the answer then says so.
PeerReply MakeIfMissing(ServedCopy& copy, const PeerRequest& open, int number) {
  PeerRequest request = open;
  request.Action = PeerAction::MakeIfMissing;
  const sigset_t previous = BlockEndingSignals();
  PeerReply reply = Forward(copy, request);
  if (reply.Error == 0 && reply.Installed) Made[number] = 1;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return reply;
}

PeerReply OpenScratchFile(ServedCopy& copy, const PeerRequest& request, int number) {
  if (copy.Open.size() >= MaxOpensPerCopy && !copy.Open.contains(request.FileNumber)) {
    return Refused("copy " + std::to_string(request.Copy) + " holds " +
                   std::to_string(MaxOpensPerCopy) + " files open, as many as a copy may");
  }
  if (const PeerReply made = MakeIfMissing(copy, request, number); made.Error != 0) return made;
  return Forward(copy, request);
}

// Only the checker's scratch files directly inside the folder, by name: no
// path, no typed name, nothing that changes who the copies are.
PeerReply ServeRequest(Served& served, const PeerRequest& request) {
  if (request.Copy >= ServedCopies) {
    return Refused("no copy " + std::to_string(request.Copy) + ": they are 0 to " +
                   std::to_string(ServedCopies - 1));
  }
  ServedCopy& copy = served.Copies[request.Copy];
  switch (request.Action) {
    case PeerAction::OpenPath:
    case PeerAction::ReadToken: {
      const int number = ScratchNameNumber(request.Name);
      if (number == 0) {
        return Refused("'" + request.Name + "' is not one of the scratch files' names (" +
                       ScratchFileName(1) + " to " + ScratchFileName(ScratchNameCount) + ")");
      }
      // Read by the copy, so that a silent file server holds it, not this
      // process; the answer then says so.
      if (request.Action == PeerAction::ReadToken) return Forward(copy, request);
      return OpenScratchFile(copy, request, number);
    }
    case PeerAction::Read:
    case PeerAction::Write:
    case PeerAction::Lock:
    case PeerAction::Unlock:
    case PeerAction::Close:
    case PeerAction::CloseAll:
    case PeerAction::Probe:
    case PeerAction::Crash:
      return Forward(copy, request);
    case PeerAction::KillCopy:
      KillPeer(copy.Process);
      copy.Open.clear();
      return {};
    case PeerAction::EndCopy:
      EndPeer(copy.Process);
      copy.Open.clear();
      return {};
    case PeerAction::ServerState:
      return ServerState();
    case PeerAction::Open:
    case PeerAction::BecomeOrdinaryUser:
    case PeerAction::Sleep:
    case PeerAction::MakeIfMissing:
      break;
  }
  return Refused("the action " + std::to_string(static_cast<int>(request.Action)) +
                 " is not one a serving end carries out");
}

}  // namespace

int ServeRequests(int input, int output, int folder) {
  Folder = folder;
  for (int number = 1; number <= ScratchNameCount; ++number) {
    const std::string name = ScratchFileName(number);
    std::memcpy(MadeNames[number], name.c_str(), name.size() + 1);
  }
  Served served;
  PeerRequest request;
  std::string problem;
  RequestAnswer answer = RequestAnswer::Ended;
  PrepareFarewell(output);
  while ((answer = ReceiveRequest(input, request, problem, BegunRequestSeconds * 1000)) ==
         RequestAnswer::Read) {
    const PeerReply reply = ServeRequest(served, request);
    Replying = 1;
    const bool sent = SendReply(output, reply);
    RepliedTo();
    if (!sent) break;
  }
  FarewellLength = 0;
  for (ServedCopy& copy : served.Copies) EndPeer(copy.Process);
  RemoveMadeFiles();
  if (answer != RequestAnswer::Malformed) return 0;
  std::cerr << Program << ": ending on " << problem << "\n";
  return 2;
}

int ServeFolder(const std::string& folder) {
  ArmEnding();
  Greeting theirs;
  const GreetingAnswer answer = ReceiveGreeting(STDIN_FILENO, theirs, LinkAnswerSeconds * 1000);
  if (answer == GreetingAnswer::OtherVersion) {
    SendGreeting(STDOUT_FILENO, LocalGreeting(WireRole::ServingEnd, folder, "", std::nullopt));
    std::cerr << Program << ": the checker speaks protocol version " << theirs.ProtocolVersion
              << ", this serving end version " << WireProtocolVersion << "\n";
    return 2;
  }
  if (answer != GreetingAnswer::Read || theirs.Role != WireRole::Checker) {
    std::cerr << Program << ": standard input is not a checker's link\n";
    return 2;
  }
  // Watched from before the first look: a server out of reach from the
  // start is told, not waited for in the kernel.
  StartServerWatch(folder, theirs.SilentAfterMilliseconds > 0
                               ? theirs.SilentAfterMilliseconds / 1000.0
                               : DefaultSilentAfterSeconds);
  const ServedFolder served = LookAtServedFolder(folder);
  ServedMount = served.Mount;
  Greeting ours = LocalGreeting(WireRole::ServingEnd, folder, served.Problem, served.Mount);
  ours.SilentAfterMilliseconds = theirs.SilentAfterMilliseconds;
  ours.ServerSilentSince = static_cast<std::uint32_t>(served.ServerSilentSince);
  int status = 2;
  if (SendGreeting(STDOUT_FILENO, ours) && ours.Problem.empty()) {
    status = ServeRequests(STDIN_FILENO, STDOUT_FILENO, served.Folder);
  }
  StopServerWatch();
  return status;
}

}  // namespace sharelock::check
