#include "check/checks/check_steps.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "check/report/progress.h"
#include "core/program_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// A killed holder's locks are gone within milliseconds even on network
// mounts; this bound only keeps a lock that never goes from hanging the run.
constexpr auto ReleaseBound = std::chrono::seconds(2);
constexpr auto ReleasePoll = std::chrono::milliseconds(2);

std::string Hex(unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

// "50 zero bytes" or "the 50 bytes written".
std::string BytesLabel(const std::string& bytes) {
  const std::string count = std::to_string(bytes.size());
  if (bytes.find_first_not_of('\0') == std::string::npos) return count + " zero bytes";
  return "the " + count + " bytes written";
}

}  // namespace

std::string DescribeBytes(const PeerReply& reply, const std::string& expected) {
  if (reply.Error != 0) return DescribeAnswer(reply.Error);
  if (reply.Bytes.size() != expected.size()) {
    return std::to_string(reply.Bytes.size()) + " bytes";
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (reply.Bytes[i] != expected[i]) {
      return "byte " + std::to_string(i + 1) + " is " +
             Hex(static_cast<unsigned char>(reply.Bytes[i])) + ", not " +
             Hex(static_cast<unsigned char>(expected[i]));
    }
  }
  return BytesLabel(expected);
}

namespace {

bool Answered(const PeerReply& reply, const ScriptStep& step) {
  if (reply.Error != step.ExpectedError) return false;
  return !step.ExpectedBytes || reply.Bytes == *step.ExpectedBytes;
}

// A retried step measures from `since`, the holder's death.
PeerReply Ask(PeerSet& peers, const ScriptStep& step, Clock::time_point since) {
  PeerReply reply = AskCopy(peers, step.Peer, step.Request);
  if (!step.RetryBriefly) return reply;
  const auto deadline = Clock::now() + ReleaseBound;
  while (!Answered(reply, step) && reply.Error >= 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(ReleasePoll);
    reply = AskCopy(peers, step.Peer, step.Request);
  }
  if (Answered(reply, step) && !step.Name.empty()) {
    peers.Timings.Releases.push_back(
        {step.Name, std::chrono::duration<double, std::milli>(Clock::now() - since).count()});
  }
  return reply;
}

CheckOutcome Judge(const ScriptStep& step, const PeerReply& reply) {
  CheckOutcome outcome;
  outcome.Name = step.Name;
  if (step.ExpectedBytes) {
    outcome.Expected = BytesLabel(*step.ExpectedBytes);
    outcome.Got = DescribeBytes(reply, *step.ExpectedBytes);
  } else {
    outcome.Expected = DescribeAnswer(step.ExpectedError);
    outcome.Got = DescribeAnswer(reply.Error);
  }
  outcome.Passed = Answered(reply, step);
  if (!step.ExpectedBytes) outcome.ExpectedError = step.ExpectedError;
  outcome.GotError = ErrorNumber(reply.Error);
  return outcome;
}

ScriptStep AskStep(int peer, PeerRequest request, int expectedError, std::string name) {
  ScriptStep step;
  step.Peer = peer;
  step.Request = std::move(request);
  step.ExpectedError = expectedError;
  step.Name = std::move(name);
  return step;
}

std::string DescribeRequest(int peer, const PeerRequest& request) {
  const std::string who(1, PeerLetter(peer));
  const std::string record = " record " + std::to_string(request.Record);
  switch (request.Action) {
    case PeerAction::Open:
    case PeerAction::OpenPath:
      return who + " opens " + ModeLetters({request.Access, request.Deny});
    case PeerAction::Read:
      return who + " reads" + record;
    case PeerAction::Write:
      return who + " writes" + record;
    case PeerAction::Lock:
      return who + " locks" + record;
    case PeerAction::Unlock:
      return who + " unlocks" + record;
    case PeerAction::Close:
    case PeerAction::CloseAll:
      return who + " closes the file";
    case PeerAction::Probe:
      return who + " asks for sharing support";
    case PeerAction::BecomeOrdinaryUser:
      return who + " becomes an ordinary user";
    case PeerAction::Sleep:
      return who + " sleeps";
    case PeerAction::Crash:
      return who + " crashes";
    case PeerAction::KillCopy:
    case PeerAction::EndCopy:
    case PeerAction::ReadToken:
    case PeerAction::ServerState:
    case PeerAction::MakeIfMissing:
      break;
  }
  return who;
}

// An open or lock that should have been refused but was granted is undone,
// so that one fault shows once and does not spill into the checks after it.
void Undo(PeerSet& peers, const ScriptStep& step) {
  PeerRequest undo;
  if (step.Request.Action == PeerAction::OpenPath) {
    undo.Action = PeerAction::Close;
  } else if (step.Request.Action == PeerAction::Lock) {
    undo.Action = PeerAction::Unlock;
    undo.Record = step.Request.Record;
  } else {
    return;
  }
  AskCopy(peers, step.Peer, undo);
}

// A and B as whole words: "A", "A," or "A's", never the A of "ES".
std::string SwappedLetters(std::string name) {
  const auto isWordChar = [&](std::size_t i) {
    const char c = name[i];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != 'A' && name[i] != 'B') continue;
    if ((i > 0 && isWordChar(i - 1)) || (i + 1 < name.size() && isWordChar(i + 1))) continue;
    name[i] = name[i] == 'A' ? 'B' : 'A';
  }
  return name;
}

int Swapped(int peer) { return peer == PeerA ? PeerB : peer == PeerB ? PeerA : peer; }

}  // namespace

ScriptStep OpenStep(int peer, const std::string& file, OpenMode mode, int expectedError,
                    std::string name) {
  PeerRequest request;
  request.Action = PeerAction::OpenPath;
  request.Name = file;
  request.Access = mode.Access;
  request.Deny = mode.Deny;
  return AskStep(peer, std::move(request), expectedError, std::move(name));
}

ScriptStep RecordStep(int peer, PeerAction action, int record, int expectedError,
                      std::string name) {
  PeerRequest request;
  request.Action = action;
  request.Record = record;
  if (action == PeerAction::Write) request.Bytes = Pattern(record);
  return AskStep(peer, std::move(request), expectedError, std::move(name));
}

ScriptStep WriteStep(int peer, int record, const std::string& bytes, std::string name) {
  PeerRequest request;
  request.Action = PeerAction::Write;
  request.Record = record;
  request.Bytes = bytes;
  return AskStep(peer, std::move(request), 0, std::move(name));
}

ScriptStep ReadBackStep(int peer, int record, const std::string& bytes, std::string name) {
  PeerRequest request;
  request.Action = PeerAction::Read;
  request.Record = record;
  ScriptStep step = AskStep(peer, std::move(request), 0, std::move(name));
  step.ExpectedBytes = bytes;
  return step;
}

ScriptStep CloseStep(int peer) {
  PeerRequest request;
  request.Action = PeerAction::Close;
  return AskStep(peer, std::move(request), 0, {});
}

ScriptStep RetriedBriefly(ScriptStep step) {
  step.RetryBriefly = true;
  return step;
}

ScriptStep KillStep(int peer) {
  ScriptStep step;
  step.Kind = StepKind::Kill;
  step.Peer = peer;
  return step;
}

ScriptStep CrashStep(int peer) {
  PeerRequest request;
  request.Action = PeerAction::Crash;
  return AskStep(peer, std::move(request), PeerLost, {});
}

std::vector<ScriptStep> Mirrored(std::vector<ScriptStep> script) {
  for (ScriptStep& step : script) {
    step.Peer = Swapped(step.Peer);
    step.Name = SwappedLetters(step.Name);
  }
  return script;
}

int PlannedChecks(const std::vector<ScriptStep>& script) {
  int planned = 0;
  for (const ScriptStep& step : script) planned += step.Name.empty() ? 0 : 1;
  return planned;
}

void RunScript(PeerSet& peers, const std::vector<ScriptStep>& script, CheckGroup& group) {
  auto death = Clock::now();
  for (const ScriptStep& step : script) {
    if (step.Kind == StepKind::Kill) {
      death = Clock::now();
      KillCopy(peers, step.Peer);
      continue;
    }
    if (step.Request.Action == PeerAction::Crash) death = Clock::now();
    const PeerReply reply = Ask(peers, step, death);
    if (reply.Error == 0 && step.ExpectedError > 0) Undo(peers, step);
    // A step that only sets the scene is reported when it fails, since the
    // checks after it then mean little.
    CheckOutcome outcome = Judge(step, reply);
    if (!step.Name.empty()) {
      AddOutcome(group, std::move(outcome));
    } else if (!outcome.Passed) {
      outcome.Name = "(setting up) " + DescribeRequest(step.Peer, step.Request);
      AddOutcome(group, std::move(outcome));
    }
  }
}

CheckGroup NewGroup(std::string id, std::string title, int planned) {
  CheckGroup group;
  group.Id = std::move(id);
  group.Title = std::move(title);
  group.Planned = planned;
  return group;
}

CheckGroup RunScriptGroup(PeerSet& peers, std::string id, std::string title,
                          const std::vector<ScriptStep>& script) {
  CheckGroup group = NewGroup(std::move(id), std::move(title), PlannedChecks(script));
  RunScript(peers, script, group);
  CloseEverything(peers);
  return group;
}

void CloseEverything(PeerSet& peers) {
  PeerRequest request;
  request.Action = PeerAction::CloseAll;
  for (int which = PeerA; which <= PeerC; ++which) {
    const bool running = RunsThere(peers, which)
                             ? peers.AskedThere.at(static_cast<std::size_t>(which))
                             : peers.Peers.at(static_cast<std::size_t>(which)).Pid != 0;
    if (running) AskCopy(peers, which, request);
  }
}

std::string DescribeAnswer(int error) {
  switch (error) {
    case 0:
      return "success";
    case PeerLost:
      return "no answer: the peer process died";
    case PeerSlow:
      return "no answer within " + std::to_string(PeerAnswerSeconds) + " s";
    case PeerRefused:
      return "refused by the serving end";
    default:
      return "error " + std::to_string(error);
  }
}

std::string Pattern(int which) {
  std::string bytes(RecordLength, '\0');
  for (int i = 0; i < RecordLength; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((which * RecordLength + i) & 0xff);
  }
  return bytes;
}

void AddOutcome(CheckGroup& group, CheckOutcome outcome) {
  outcome.Id = CheckId(group, outcome.Name);
  outcome.FailedRounds = outcome.Passed ? 0 : 1;
  group.Checks.push_back(std::move(outcome));
  ShowProgress(group.Title, static_cast<int>(group.Checks.size()), group.Planned);
}

std::optional<int> ErrorNumber(int error) {
  if (error < 0) return std::nullopt;
  return error;
}
