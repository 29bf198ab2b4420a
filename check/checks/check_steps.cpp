/*
 * Builds the steps of a script as plain data; no copy is asked anything here. Most makers fill in
 * a request and pass it to AskStep, which adds the copy, the expected error and the name. An empty
 * name marks a step that only prepares or tidies up, and PlannedChecks leaves it out. Mirrored
 * works on a finished script, so one list of steps serves both directions.
 */
#include "check/checks/check_steps.h"

#include "platform/files/data_file.h"

using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

ScriptStep AskStep(int copy, PeerRequest request, int expectedError, std::string name) {
  ScriptStep step;
  step.Copy = copy;
  step.Request = std::move(request);
  step.ExpectedError = expectedError;
  step.Name = std::move(name);
  return step;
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
    // Swapping in place does not disturb the test of later letters, since A and B are both word
    // characters.
    name[i] = name[i] == 'A' ? 'B' : 'A';
  }
  return name;
}

int Swapped(int copy) { return copy == CopyA ? CopyB : copy == CopyB ? CopyA : copy; }

}  // namespace

ScriptStep OpenStep(int copy, const std::string& file, OpenMode mode, int expectedError,
                    std::string name) {
  PeerRequest request;
  request.Action = PeerAction::OpenPath;
  request.Name = file;
  request.Access = mode.Access;
  request.Deny = mode.Deny;
  return AskStep(copy, std::move(request), expectedError, std::move(name));
}

ScriptStep RecordStep(int copy, PeerAction action, int record, int expectedError,
                      std::string name) {
  PeerRequest request;
  request.Action = action;
  request.Record = record;
  // The bytes follow from the record number alone, so whoever knows the record knows what was
  // written.
  if (action == PeerAction::Write) request.Bytes = Pattern(record);
  return AskStep(copy, std::move(request), expectedError, std::move(name));
}

ScriptStep WriteStep(int copy, int record, const std::string& bytes, std::string name) {
  PeerRequest request;
  request.Action = PeerAction::Write;
  request.Record = record;
  request.Bytes = bytes;
  return AskStep(copy, std::move(request), 0, std::move(name));
}

ScriptStep ReadBackStep(int copy, int record, const std::string& bytes, std::string name) {
  PeerRequest request;
  request.Action = PeerAction::Read;
  request.Record = record;
  ScriptStep step = AskStep(copy, std::move(request), 0, std::move(name));
  step.ExpectedBytes = bytes;
  return step;
}

ScriptStep CloseStep(int copy) {
  PeerRequest request;
  request.Action = PeerAction::Close;
  return AskStep(copy, std::move(request), 0, {});
}

ScriptStep RetriedBriefly(ScriptStep step) {
  step.RetryBriefly = true;
  return step;
}

ScriptStep KillStep(int copy) {
  ScriptStep step;
  step.Kind = StepKind::Kill;
  step.Copy = copy;
  return step;
}

ScriptStep CrashStep(int copy) {
  PeerRequest request;
  request.Action = PeerAction::Crash;
  // Losing the peer is the expected answer here, so a copy that survives the request fails the
  // step.
  return AskStep(copy, std::move(request), PeerLost, {});
}

ScriptStep EndSceneStep() {
  ScriptStep step;
  step.Kind = StepKind::EndScene;
  return step;
}

std::vector<ScriptStep> Mirrored(std::vector<ScriptStep> script) {
  for (ScriptStep& step : script) {
    // Records, requests and expected errors stay as they are. "B locks record 3, locked by A"
    // becomes "A locks record 3, locked by B".
    step.Copy = Swapped(step.Copy);
    step.Name = SwappedLetters(step.Name);
  }
  return script;
}

int PlannedChecks(const std::vector<ScriptStep>& script) {
  int planned = 0;
  for (const ScriptStep& step : script) planned += step.Name.empty() ? 0 : 1;
  return planned;
}

std::string Pattern(int which) {
  std::string bytes(RecordLength, '\0');
  for (int i = 0; i < RecordLength; ++i) {
    // Each pattern counts on from where the one before it ended, modulo 256. With 50 bytes,
    // Pattern(3) holds 150 to 199, and Pattern(5) holds 250 to 255 and then 0 to 43.
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((which * RecordLength + i) & 0xff);
  }
  return bytes;
}

}  // namespace sharelock::check
