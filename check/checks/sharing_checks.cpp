#include "check/checks/sharing_checks.h"

#include "check/checks/check_steps.h"
#include "check/checks/sharing_rule.h"

namespace {

constexpr int SharingViolation = 70;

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
  request.Action = PeerAction::OpenPath;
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

// One row of the grid: one copy holds the first mode while the other tries
// each second one.
void CheckRow(PeerSet& peers, const std::string& file, int holder, int other, OpenMode first,
              CheckGroup& group) {
  const PeerReply held = AskCopy(peers, holder, OpenRequest(file, first));
  for (const OpenMode& second : AllOpenModes()) {
    CheckOutcome outcome;
    outcome.Name = "first " + ModeLetters(first) + ", second " + ModeLetters(second);
    const int expected = ExpectedError(OpensCoexist(first, second));
    outcome.Expected = DescribeAnswer(expected);
    outcome.ExpectedError = expected;
    if (held.Error != 0) {
      outcome.Got = "the first open: " + DescribeAnswer(held.Error);
      outcome.Cell = "-";
    } else {
      const PeerReply reply = AskCopy(peers, other, OpenRequest(file, second));
      if (reply.Error == 0) AskCopy(peers, other, CloseRequest());
      outcome.Got = DescribeAnswer(reply.Error);
      outcome.GotError = ErrorNumber(reply.Error);
      outcome.Cell = Cell(reply.Error);
      outcome.Passed = reply.Error == expected;
    }
    AddOutcome(group, std::move(outcome));
  }
  if (held.Error == 0) AskCopy(peers, holder, CloseRequest());
}

int GridCells() { return static_cast<int>(AllOpenModes().size() * AllOpenModes().size()); }

void CheckGrid(PeerSet& peers, const std::string& file, int holder, int other, CheckGroup& group) {
  group.GridSide = static_cast<int>(AllOpenModes().size());
  for (const OpenMode& mode : AllOpenModes()) group.GridLabels.push_back(ModeLetters(mode));
  const std::string first(1, PeerLetter(holder));
  const std::string second(1, PeerLetter(other));
  group.GridNote = first + " (" + MachineOf(peers, holder) + ") holds the first open (row) while " +
                   second + " (" + MachineOf(peers, other) + ") makes the second (column)";
  for (const OpenMode& mode : AllOpenModes()) CheckRow(peers, file, holder, other, mode, group);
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
    const bool allowed = OpensCoexist(first, third) && OpensCoexist(second, third);
    script.push_back(OpenStep(PeerA, file, first, 0, {}));
    script.push_back(OpenStep(PeerB, file, second, 0, {}));
    script.push_back(OpenStep(PeerC, file, third, ExpectedError(allowed),
                              "C opens " + std::string(trio.Third) + " while A holds " +
                                  trio.First + " and B holds " + trio.Second));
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
  script.push_back(KillStep(PeerA));
  script.push_back(RetriedBriefly(
      OpenStep(PeerB, file, Mode("RS"), 0, "B opens RS once A is killed (SIGKILL)")));
  script.push_back(CloseStep(PeerB));
  return script;
}

}  // namespace

CheckGroup CheckSharingRule(PeerSet& peers, const std::string& file) {
  const auto script = ThirdOpenScript(file);
  CheckGroup group =
      NewGroup("sharing", peers.Link != nullptr ? "Sharing rule, first open here" : "Sharing rule",
               GridCells() + PlannedChecks(script));
  CheckGrid(peers, file, PeerA, PeerB, group);
  RunScript(peers, script, group);
  CloseEverything(peers);
  return group;
}

CheckGroup CheckSharingRuleFromThere(PeerSet& peers, const std::string& file) {
  CheckGroup group = NewGroup("sharing-there", "Sharing rule, first open there", GridCells());
  CheckGrid(peers, file, PeerB, PeerA, group);
  CloseEverything(peers);
  return group;
}
