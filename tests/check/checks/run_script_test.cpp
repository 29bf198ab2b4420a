// The script interpreter's scenes, as the sharing grid uses them: checks
// that rest on a scene fail unasked when it fails, keeping their places,
// and what a scene or a let-go step was granted is given back.

#include "check/checks/run_script.h"

#include <gtest/gtest.h>

#include "check/run/scratch_file.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::check;
using namespace sharelock::files;
using namespace sharelock::test_support;

namespace {

const OpenMode ExclusiveExclusive{FileAccess::ReadWrite, FileDeny::ReadWrite};
const OpenMode ReadShared{FileAccess::Read, FileDeny::None};

ScriptStep SceneStep(int copy, const std::string& file, OpenMode mode) {
  ScriptStep step = OpenStep(copy, file, mode, 0, {});
  step.Scene = "the first open";
  return step;
}

ScriptStep Resting(ScriptStep step) {
  step.RestsOnScene = true;
  step.LetGo = true;
  return step;
}

TEST(RunScript, ChecksOnAFailedSceneFailUnaskedAndWhatWasGrantedIsGivenBack) {
  TempFolder folder;
  std::string file;
  std::string problem;
  ASSERT_TRUE(CreateScratchFile(folder.Path(), file, problem)) << problem;
  const std::vector<ScriptStep> script = {
      OpenStep(CopyC, file, ExclusiveExclusive, 0, {}),
      SceneStep(CopyA, file, ReadShared),  // refused: C holds EE
      // Would pass if asked, with C's EE there.
      Resting(OpenStep(CopyB, file, ReadShared, 70, "B opens RS, A refused")),
      EndSceneStep(),
      CloseStep(CopyC),
      SceneStep(CopyA, file, ReadShared),
      Resting(OpenStep(CopyB, file, ExclusiveExclusive, 70, "B opens EE beside A's RS")),
      Resting(OpenStep(CopyB, file, ReadShared, 0, "B opens RS beside A's RS")),
      EndSceneStep(),
      OpenStep(CopyC, file, ExclusiveExclusive, 0, "C opens EE once A and B let go"),
  };
  CopySet copies;
  CheckGroup group = NewGroup("scenes", "Scenes", PlannedChecks(script));
  RunScript(copies, script, group);
  EndCopies(copies);
  RemoveScratchFile();

  struct Expected {
    const char* Got;
    const char* Cell;
    bool Passed;
  };
  const Expected expected[] = {
      {"the first open: error 70", "-", false},
      {"error 70", "70", true},
      {"success", "ok", true},
      {"success", "ok", true},
  };
  ASSERT_EQ(group.Checks.size(), std::size(expected));
  for (std::size_t i = 0; i < group.Checks.size(); ++i) {
    const CheckOutcome& check = group.Checks[i];
    EXPECT_EQ(check.Got, expected[i].Got) << check.Name;
    EXPECT_EQ(check.Cell, expected[i].Cell) << check.Name;
    EXPECT_EQ(check.Passed, expected[i].Passed) << check.Name;
  }
  EXPECT_EQ(group.Checks[0].Expected, "error 70");
  EXPECT_FALSE(group.Checks[0].GotError.has_value());
}

}  // namespace
