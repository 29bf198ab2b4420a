#pragma once

// A check as a script: steps that each ask one copy one thing and say what
// the answer must be (run by run_script.h). Steps that only set a scene
// (kill a copy) check nothing.

#include <optional>
#include <string>
#include <vector>

#include "check/checks/check_result.h"
#include "check/checks/sharing_rule.h"
#include "check/link/copy_set.h"

namespace sharelock::check {

// EndScene lets go of what the scene's step took, if it was granted, and
// checks nothing.
enum class StepKind { Ask, Kill, EndScene };

struct ScriptStep {
  StepKind Kind = StepKind::Ask;
  int Copy = CopyA;
  peer::PeerRequest Request;
  int ExpectedError = 0;
  std::optional<std::string> ExpectedBytes;  // a read that must bring these
  bool RetryBriefly = false;                 // the answer may lag behind a killed process
  bool LetGo = false;                        // what it was granted is let go at once
  // A scene the checks after it rest on, named ("the first open"): when it
  // fails it adds no outcome of its own, and each step resting on it fails
  // unasked with the scene's answer, so that a grid keeps its shape.
  std::string Scene;
  bool RestsOnScene = false;
  std::string Name;
};

ScriptStep OpenStep(int copy, const std::string& file, files::OpenMode mode, int expectedError,
                    std::string name);
ScriptStep RecordStep(int copy, peer::PeerAction action, int record, int expectedError,
                      std::string name);
ScriptStep WriteStep(int copy, int record, const std::string& bytes, std::string name);
ScriptStep ReadBackStep(int copy, int record, const std::string& bytes, std::string name);
ScriptStep CloseStep(int copy);
// For a step right after a copy is killed: a network mount may take a few
// milliseconds to drop what the dead process held.
ScriptStep RetriedBriefly(ScriptStep step);
ScriptStep KillStep(int copy);
ScriptStep CrashStep(int copy);
// The scene's step made a scene the steps after it rest on, until this one.
ScriptStep EndSceneStep();

// The same script with the parts of A and B swapped, names and all: for the
// holder there and the other copy here.
std::vector<ScriptStep> Mirrored(std::vector<ScriptStep> script);

// How many outcomes the script adds when every step goes as set.
int PlannedChecks(const std::vector<ScriptStep>& script);

// 50 recognisable bytes; together the patterns hold every byte value.
std::string Pattern(int which);

}  // namespace sharelock::check
