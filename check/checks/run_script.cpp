#include "check/checks/run_script.h"

#include <chrono>
#include <thread>

#include "check/report/answer_text.h"

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

using Clock = std::chrono::steady_clock;

// A killed holder's locks are gone within milliseconds even on network
// mounts; this bound only keeps a lock that never goes from hanging the run.
constexpr auto ReleaseBound = std::chrono::seconds(2);
constexpr auto ReleasePoll = std::chrono::milliseconds(2);

bool Answered(const PeerReply& reply, const ScriptStep& step) {
  if (reply.Error != step.ExpectedError) return false;
  return !step.ExpectedBytes || reply.Bytes == *step.ExpectedBytes;
}

// A retried step measures from `since`, the holder's death.
PeerReply Ask(CopySet& copies, const ScriptStep& step, Clock::time_point since) {
  PeerReply reply = AskCopy(copies, step.Copy, step.Request);
  if (!step.RetryBriefly) return reply;
  const auto deadline = Clock::now() + ReleaseBound;
  while (!Answered(reply, step) && reply.Error >= 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(ReleasePoll);
    reply = AskCopy(copies, step.Copy, step.Request);
  }
  if (Answered(reply, step) && !step.Name.empty()) {
    copies.Timings.Releases.push_back(
        {step.Name, std::chrono::duration<double, std::milli>(Clock::now() - since).count()});
  }
  return reply;
}

// The outcome's name and what the step says must come.
CheckOutcome Expectation(const ScriptStep& step) {
  CheckOutcome outcome;
  outcome.Name = step.Name;
  if (step.ExpectedBytes) {
    outcome.Expected = BytesLabel(*step.ExpectedBytes);
  } else {
    outcome.Expected = DescribeAnswer(step.ExpectedError);
    outcome.ExpectedError = step.ExpectedError;
  }
  return outcome;
}

CheckOutcome Judge(const ScriptStep& step, const PeerReply& reply) {
  CheckOutcome outcome = Expectation(step);
  if (step.ExpectedBytes) {
    outcome.Got = DescribeBytes(reply, *step.ExpectedBytes);
  } else {
    outcome.Got = DescribeAnswer(reply.Error);
    outcome.Cell = AnswerCell(reply.Error);
  }
  outcome.Passed = Answered(reply, step);
  outcome.GotError = ErrorNumber(reply.Error);
  return outcome;
}

// A step resting on a scene that failed: "the first open: error 70".
CheckOutcome Unasked(const ScriptStep& step, const ScriptStep& scene, const PeerReply& answer) {
  CheckOutcome outcome = Expectation(step);
  outcome.Got = scene.Scene + ": " + DescribeAnswer(answer.Error);
  outcome.Cell = "-";
  return outcome;
}

// An open or lock that should have been refused but was granted is undone,
// so that one fault shows once and does not spill into the checks after it.
void Undo(CopySet& copies, const ScriptStep& step) {
  PeerRequest undo;
  if (step.Request.Action == PeerAction::OpenPath) {
    undo.Action = PeerAction::Close;
  } else if (step.Request.Action == PeerAction::Lock) {
    undo.Action = PeerAction::Unlock;
    undo.Record = step.Request.Record;
  } else {
    return;
  }
  AskCopy(copies, step.Copy, undo);
}

// The scene the steps rest on, and its answer.
struct Scene {
  const ScriptStep* Step = nullptr;
  PeerReply Answer;
  bool Failed() const { return Step != nullptr && !Answered(Answer, *Step); }
};

}  // namespace

void RunScript(CopySet& copies, const std::vector<ScriptStep>& script, CheckGroup& group) {
  auto death = Clock::now();
  Scene scene;
  for (const ScriptStep& step : script) {
    if (step.Kind == StepKind::Kill) {
      death = Clock::now();
      KillCopy(copies, step.Copy);
      continue;
    }
    if (step.Kind == StepKind::EndScene) {
      if (scene.Step != nullptr && scene.Answer.Error == 0) Undo(copies, *scene.Step);
      scene = {};
      continue;
    }
    if (step.RestsOnScene && scene.Failed()) {
      if (!step.Name.empty()) AddOutcome(group, Unasked(step, *scene.Step, scene.Answer));
      continue;
    }
    if (step.Request.Action == PeerAction::Crash) death = Clock::now();
    const PeerReply reply = Ask(copies, step, death);
    if (reply.Error == 0 && (step.ExpectedError > 0 || step.LetGo)) Undo(copies, step);
    if (!step.Scene.empty()) {
      scene = {&step, reply};
      if (scene.Failed()) continue;
    }
    // A step that only sets the scene is reported when it fails, since the
    // checks after it then mean little.
    CheckOutcome outcome = Judge(step, reply);
    if (!step.Name.empty()) {
      AddOutcome(group, std::move(outcome));
    } else if (!outcome.Passed) {
      outcome.Name = "(setting up) " + DescribeRequest(step.Copy, step.Request);
      AddOutcome(group, std::move(outcome));
    }
  }
}

CheckGroup RunScriptGroup(CopySet& copies, std::string id, std::string title,
                          const std::vector<ScriptStep>& script) {
  CheckGroup group = NewGroup(std::move(id), std::move(title), PlannedChecks(script));
  RunScript(copies, script, group);
  CloseEverything(copies);
  return group;
}

void CloseEverything(CopySet& copies) {
  PeerRequest request;
  request.Action = PeerAction::CloseAll;
  for (int which = CopyA; which <= CopyC; ++which) {
    const bool running = RunsThere(copies, which)
                             ? copies.AskedThere.at(static_cast<std::size_t>(which))
                             : copies.Peers.at(static_cast<std::size_t>(which)).Pid != 0;
    if (running) AskCopy(copies, which, request);
  }
}

}  // namespace sharelock::check
