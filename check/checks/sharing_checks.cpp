/*
 * Builds scripts of opens whose expected answers come mostly from OpensCoexist, has RunScript put
 * them to the copies and collects the outcomes in a group. A grid tries every pair of open modes;
 * CheckSharingRule then goes on to three opens at once and to a holder that is killed. Both groups
 * end with CloseEverything, so that no open lasts into the next one.
 */
#include "check/checks/sharing_checks.h"

#include "check/checks/check_steps.h"
#include "check/checks/run_script.h"
#include "check/checks/sharing_rule.h"

using namespace sharelock::files;

namespace sharelock::check {

namespace {

constexpr int SharingViolation = 70;

// Letters that name no mode give the last of AllOpenModes() instead of an error, so a literal used
// below has to be a valid pair.
OpenMode Mode(const char* letters) {
  return ModeOfLetters(letters).value_or(AllOpenModes().back());
}

int ExpectedError(bool allowed) { return allowed ? 0 : SharingViolation; }

// One row of the grid: one copy holds the first mode while the other tries
// each second one, letting go of each open it is granted.
void AddRow(std::vector<ScriptStep>& script, const std::string& file, int holder, int other,
            OpenMode first) {
  // This open has no name, so it adds no check of its own; if it fails, each step resting on the
  // scene is reported with its answer instead of being asked.
  ScriptStep held = OpenStep(holder, file, first, 0, {});
  held.Scene = "the first open";
  script.push_back(std::move(held));
  for (const OpenMode& second : AllOpenModes()) {
    ScriptStep step = OpenStep(other, file, second, ExpectedError(OpensCoexist(first, second)),
                               "first " + ModeLetters(first) + ", second " + ModeLetters(second));
    // Without this a granted second open would still be held when the same copy tries the next
    // mode.
    step.LetGo = true;
    step.RestsOnScene = true;
    script.push_back(std::move(step));
  }
  script.push_back(EndSceneStep());
}

std::vector<ScriptStep> GridScript(const std::string& file, int holder, int other) {
  std::vector<ScriptStep> script;
  for (const OpenMode& mode : AllOpenModes()) AddRow(script, file, holder, other, mode);
  return script;
}

// The group's grid: rows of the first open, columns of the second.
void SetGrid(CopySet& copies, int holder, int other, CheckGroup& group) {
  // The labels follow the order in which the scripts add rows and columns, so check number row *
  // GridSide + column, counted from 0, belongs to that cell. A failed first open keeps this true,
  // since its row still adds an outcome per column.
  group.GridSide = static_cast<int>(AllOpenModes().size());
  for (const OpenMode& mode : AllOpenModes()) group.GridLabels.push_back(ModeLetters(mode));
  const std::string first(1, CopyLetter(holder));
  const std::string second(1, CopyLetter(other));
  group.GridNote = first + " (" + MachineOf(copies, holder) +
                   ") holds the first open (row) while " + second + " (" +
                   MachineOf(copies, other) + ") makes the second (column)";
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
    // The third open has to pass against both holders: for RS, RW, WS it may stand beside RS but
    // not beside RW, so the expected answer is 70.
    const bool allowed = OpensCoexist(first, third) && OpensCoexist(second, third);
    script.push_back(OpenStep(CopyA, file, first, 0, {}));
    script.push_back(OpenStep(CopyB, file, second, 0, {}));
    script.push_back(OpenStep(CopyC, file, third, ExpectedError(allowed),
                              "C opens " + std::string(trio.Third) + " while A holds " +
                                  trio.First + " and B holds " + trio.Second));
    script.push_back(CloseStep(CopyC));
    script.push_back(CloseStep(CopyA));
    script.push_back(CloseStep(CopyB));
  }

  // B's RW alone stands in C's way, as A's RS denies nothing. A stays open throughout, so the
  // later grant shows that B's denial went with B's own close.
  script.push_back(OpenStep(CopyA, file, Mode("RS"), 0, {}));
  script.push_back(OpenStep(CopyB, file, Mode("RW"), 0, {}));
  script.push_back(OpenStep(CopyC, file, Mode("WS"), SharingViolation,
                            "C opens WS while A holds RS and B holds RW"));
  script.push_back(CloseStep(CopyB));
  script.push_back(OpenStep(CopyC, file, Mode("WS"), 0, "C opens WS once B has closed"));
  script.push_back(CloseStep(CopyC));
  script.push_back(CloseStep(CopyA));

  // B's refusal first shows that A's hold was in force. After the kill the release may take a
  // moment, so the same open is retried for up to two seconds and the time it took is recorded.
  script.push_back(OpenStep(CopyA, file, Mode("EE"), 0, {}));
  script.push_back(
      OpenStep(CopyB, file, Mode("RS"), SharingViolation, "B opens RS while A holds EE"));
  script.push_back(KillStep(CopyA));
  script.push_back(RetriedBriefly(
      OpenStep(CopyB, file, Mode("RS"), 0, "B opens RS once A is killed (SIGKILL)")));
  script.push_back(CloseStep(CopyB));
  return script;
}

}  // namespace

CheckGroup CheckSharingRule(CopySet& copies, const std::string& file) {
  std::vector<ScriptStep> script = GridScript(file, CopyA, CopyB);
  const auto third = ThirdOpenScript(file);
  script.insert(script.end(), third.begin(), third.end());
  CheckGroup group =
      NewGroup("sharing", copies.Link != nullptr ? "Sharing rule, first open here" : "Sharing rule",
               PlannedChecks(script));
  SetGrid(copies, CopyA, CopyB, group);
  RunScript(copies, script, group);
  CloseEverything(copies);
  return group;
}

CheckGroup CheckSharingRuleFromThere(CopySet& copies, const std::string& file) {
  const auto script = GridScript(file, CopyB, CopyA);
  CheckGroup group =
      NewGroup("sharing-there", "Sharing rule, first open there", PlannedChecks(script));
  SetGrid(copies, CopyB, CopyA, group);
  RunScript(copies, script, group);
  CloseEverything(copies);
  return group;
}

}  // namespace sharelock::check
