#pragma once

// A check as a script: steps that each ask one peer one thing and say what
// the answer must be. Steps that only set a scene (kill a peer) check nothing.

#include <optional>
#include <string>
#include <vector>

#include "check/checks/check_result.h"
#include "check/checks/sharing_rule.h"
#include "check/link/peer_set.h"

enum class StepKind { Ask, Kill };

struct ScriptStep {
  StepKind Kind = StepKind::Ask;
  int Peer = PeerA;
  PeerRequest Request;
  int ExpectedError = 0;
  std::optional<std::string> ExpectedBytes;  // a read that must bring these
  bool RetryBriefly = false;                 // the answer may lag behind a killed process
  std::string Name;
};

ScriptStep OpenStep(int peer, const std::string& file, OpenMode mode, int expectedError,
                    std::string name);
ScriptStep RecordStep(int peer, PeerAction action, int record, int expectedError, std::string name);
ScriptStep WriteStep(int peer, int record, const std::string& bytes, std::string name);
ScriptStep ReadBackStep(int peer, int record, const std::string& bytes, std::string name);
ScriptStep CloseStep(int peer);
// For a step right after a peer is killed: a network mount may take a few
// milliseconds to drop what the dead process held.
ScriptStep RetriedBriefly(ScriptStep step);
ScriptStep KillStep(int peer);
ScriptStep CrashStep(int peer);

// The same script with the parts of A and B swapped, names and all: for the
// holder there and the other copy here.
std::vector<ScriptStep> Mirrored(std::vector<ScriptStep> script);

// How many outcomes the script adds when every step goes as set.
int PlannedChecks(const std::vector<ScriptStep>& script);

// Runs the steps in order, adding an outcome to `group` for each that checks.
// A step retried after a holder died adds how long the release took.
void RunScript(PeerSet& peers, const std::vector<ScriptStep>& script, CheckGroup& group);

// A group of its own from one script; the peers close everything after it.
CheckGroup RunScriptGroup(PeerSet& peers, std::string id, std::string title,
                          const std::vector<ScriptStep>& script);

// A group, empty, with the id and title and what it plans.
CheckGroup NewGroup(std::string id, std::string title, int planned);

// Closes whatever the peers still hold, so that the next group starts clean.
void CloseEverything(PeerSet& peers);

// "success", "error 70", or what came instead of an answer.
std::string DescribeAnswer(int error);

// What a read brought, against what it should have: "the 50 bytes written",
// or where the first byte differs, or the error.
std::string DescribeBytes(const PeerReply& reply, const std::string& expected);

// 50 recognisable bytes; together the patterns hold every byte value.
std::string Pattern(int which);

// Adds one outcome, with its id, and moves the progress indication on.
void AddOutcome(CheckGroup& group, CheckOutcome outcome);

// The number of an answer for the reports: an error number, or none where
// the answer was no answer at all.
std::optional<int> ErrorNumber(int error);
