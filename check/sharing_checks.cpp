/*
 * Tests between processes which opens a folder lets stand together, first in pairs and then in
 * threes. CheckSharingRule collects the outcomes in one CheckGroup: CheckRow asks peers A and B
 * directly for each ordered pair of modes, then RunScript plays the steps ThirdOpenScript lists,
 * with C as the third. What to expect of the pairs and trios comes from OpensCoexist. The parts
 * share one file, so each must close its opens, or a leftover would change the answers that
 * follow.
 */
#include "check/sharing_checks.h"

#include "check/check_steps.h"
#include "check/sharing_rule.h"

namespace {

// A refusal has to carry exactly this error; an open refused with another one fails its check.
constexpr int SharingViolation = 70;

// Letters that match no mode give the last of AllOpenModes, so the script's literals must be spelt
// as ModeLetters spells them.
OpenMode Mode(const char* letters) {
  for (const OpenMode& mode : AllOpenModes()) {
    if (ModeLetters(mode) == letters) return mode;
  }
  return AllOpenModes().back();
}

int ExpectedError(bool allowed) { return allowed ? 0 : SharingViolation; }

std::string Cell(int error) { return error == 0 ? "ok" : error > 0 ? std::to_string(error) : "?"; }

PeerRequest OpenRequest(const std::string& file, OpenMode mode) {
  PeerRequest request;
  request.Action = PeerAction::Open;
  request.Name = file;
  request.Access = mode.Access;
  request.Deny = mode.Deny;
  return request;
}

PeerRequest CloseRequest() {
  PeerRequest request;
  request.Action = PeerAction::Close;
  return request;
}

// One row of the grid: A holds the first mode while B tries each second one.
void CheckRow(PeerSet& peers, const std::string& file, OpenMode first, CheckGroup& group) {
  const PeerReply held = AskPeer(RunningPeer(peers, PeerA), OpenRequest(file, first));
  for (const OpenMode& second : AllOpenModes()) {
    CheckOutcome outcome;
    outcome.Name = "first " + ModeLetters(first) + ", second " + ModeLetters(second);
    const int expected = ExpectedError(OpensCoexist(first, second));
    outcome.Expected = DescribeAnswer(expected);
    // When A's open fails, the row still adds an outcome for each second mode, which keeps the
    // grid's cells in line with its labels.
    if (held.Error != 0) {
      outcome.Got = "the first open: " + DescribeAnswer(held.Error);
      outcome.Cell = "-";
    } else {
      const PeerReply reply = AskPeer(RunningPeer(peers, PeerB), OpenRequest(file, second));
      // B closes at once, so that its next mode meets A's open alone.
      if (reply.Error == 0) AskPeer(RunningPeer(peers, PeerB), CloseRequest());
      outcome.Got = DescribeAnswer(reply.Error);
      outcome.Cell = Cell(reply.Error);
      outcome.Passed = reply.Error == expected;
    }
    AddOutcome(group, std::move(outcome));
  }
  if (held.Error == 0) AskPeer(RunningPeer(peers, PeerA), CloseRequest());
}

// A third open must be checked against every open already there, not just
// one of them; and a refusal must go when the open behind it goes.
std::vector<ScriptStep> ThirdOpenScript(const std::string& file) {
  struct Trio {
    const char* First;
    const char* Second;
    const char* Third;
  };
  static constexpr Trio Trios[] = {
      {"RS", "RW", "WS"},  // only the second denies the third's access
      {"RW", "RS", "WS"},  // only the first does
      {"ES", "RS", "RW"},  // the third denies the first's access
      {"RS", "ES", "RW"},  // the third denies the second's access
      {"RS", "RS", "RW"},  // nothing conflicts
      {"ES", "ES", "ES"},
  };
  std::vector<ScriptStep> script;
  for (const Trio& trio : Trios) {
    const OpenMode first = Mode(trio.First);
    const OpenMode second = Mode(trio.Second);
    const OpenMode third = Mode(trio.Third);
    // For RS, RW, WS the first pair coexists but the second does not, so C must get 70; for RS,
    // RS, RW both do, and C must get 0.
    const bool allowed = OpensCoexist(first, third) && OpensCoexist(second, third);
    script.push_back(OpenStep(PeerA, file, first, 0, {}));
    script.push_back(OpenStep(PeerB, file, second, 0, {}));
    script.push_back(OpenStep(PeerC, file, third, ExpectedError(allowed),
                              "C opens " + std::string(trio.Third) + " while A holds " +
                                  trio.First + " and B holds " + trio.Second));
    // Scripted even where C should be refused, so that an open allowed by mistake does not last
    // into the next trio.
    script.push_back(CloseStep(PeerC));
    script.push_back(CloseStep(PeerA));
    script.push_back(CloseStep(PeerB));
  }

  script.push_back(OpenStep(PeerA, file, Mode("RS"), 0, {}));
  script.push_back(OpenStep(PeerB, file, Mode("RW"), 0, {}));
  script.push_back(OpenStep(PeerC, file, Mode("WS"), SharingViolation,
                            "C opens WS while A holds RS and B holds RW"));
  script.push_back(CloseStep(PeerB));
  script.push_back(OpenStep(PeerC, file, Mode("WS"), 0, "C opens WS once B has closed"));
  script.push_back(CloseStep(PeerC));
  script.push_back(CloseStep(PeerA));

  script.push_back(OpenStep(PeerA, file, Mode("EE"), 0, {}));
  script.push_back(
      OpenStep(PeerB, file, Mode("RS"), SharingViolation, "B opens RS while A holds EE"));
  // A is killed with its file still open, so the release cannot come from a close of its own. That
  // may take a moment to show, hence the retried step after it.
  script.push_back(KillStep(PeerA));
  script.push_back(RetriedBriefly(
      OpenStep(PeerB, file, Mode("RS"), 0, "B opens RS once A is killed (SIGKILL)")));
  script.push_back(CloseStep(PeerB));
  return script;
}

}  // namespace

CheckGroup CheckSharingRule(PeerSet& peers, const std::string& file) {
  CheckGroup group;
  group.Title = "Sharing rule";
  group.GridSide = static_cast<int>(AllOpenModes().size());
  for (const OpenMode& mode : AllOpenModes()) group.GridLabels.push_back(ModeLetters(mode));
  for (const OpenMode& first : AllOpenModes()) CheckRow(peers, file, first, group);
  RunScript(peers, ThirdOpenScript(file), group);
  CloseEverything(peers);
  return group;
}
