// What the run makes of a file server that answered again: a copy's late
// answer soon after is the server's grace, not a failed check; and what a
// serving end says about its server.

#include "check/run/server_silence.h"

#include <gtest/gtest.h>

namespace {

using namespace sharelock::check;

TEST(ServerSilence, ALateAnswerSoonAfterTheServerAnsweredAgainIsItsGrace) {
  constexpr std::time_t Again = 1'800'000'000;
  const struct {
    std::time_t AnsweredAgain;
    int RoundBegan;  // seconds after it
    int Now;
    LateAnswer Verdict;
  } cases[] = {
      {0, 0, 30, LateAnswer::Fails},  // it never stopped or reconnected
      {Again, 0, 21, LateAnswer::RunAgain},
      {Again, 40, 59, LateAnswer::RunAgain},
      {Again, 40, 60, LateAnswer::GiveUp},  // began in the grace, ended past the bound
      {Again, 59, 80, LateAnswer::GiveUp},
      {Again, 60, 80, LateAnswer::Fails},  // began once the bound was over
      {Again, 300, 320, LateAnswer::Fails},
  };
  for (const auto& c : cases) {
    const std::time_t base = c.AnsweredAgain == 0 ? Again : c.AnsweredAgain;
    EXPECT_EQ(JudgeLateAnswer(c.AnsweredAgain, base + c.RoundBegan, base + c.Now, 60), c.Verdict)
        << c.RoundBegan << " " << c.Now;
  }
}

// A check failed for a late answer that no silence or restart explained:
// the report says that a grace it could not see may be why; other failures
// say nothing of it.
TEST(ServerSilence, LateAnswersNothingExplainedPointToAGraceUnseen) {
  const auto group = [](std::vector<std::pair<bool, std::string>> outcomes) {
    CheckGroup made;
    for (auto& [passed, got] : outcomes) {
      CheckOutcome outcome;
      outcome.Passed = passed;
      outcome.Got = got;
      made.Checks.push_back(outcome);
    }
    return made;
  };
  const std::string late = "no answer within 20 s";
  EXPECT_EQ(UnseenGraceWarning({}), "");
  EXPECT_EQ(UnseenGraceWarning({group({{false, "error 70"}, {true, late}})}), "");
  EXPECT_EQ(
      UnseenGraceWarning({group({{false, late}, {false, "error 70"}}), group({{false, late}})}),
      "2 checks failed with no answer within 20 s: a file server restarted shortly before "
      "this run grants no opens or locks in its grace period (90 s by default for Linux's "
      "NFS server), of which this run saw nothing; after such a restart, run it again once "
      "the grace is over");
  EXPECT_TRUE(UnseenGraceWarning({group({{false, late}})}).starts_with("1 check failed with"));
}

TEST(ServerSilence, TheLinesNameTheMachineTheServerAndItsGrace) {
  const ServerNames names{"ws1", "/mnt/nfs42", "10.99.0.10:/", "ws2", "/mnt/smb", "//srv/share"};
  const std::string here = LateInGraceLine("here", 1'800'000'000, 1'800'000'025, names);
  EXPECT_EQ(here,
            "a copy on ws1 had no answer within 20 s from the file server behind /mnt/nfs42 "
            "(10.99.0.10:/), 25 s after it answered again at 2027-01-15 08:00:00 UTC (a "
            "restarted server grants no opens or locks in its grace period)");
  EXPECT_EQ(GraceGaveUpLine(here, 60),
            here +
                ": gave up after 60 s (--server-wait), which a server's grace period may "
                "outlast");
  EXPECT_NE(LateInGraceLine("there", 1'800'000'000, 1'800'000'025, names)
                .find("a copy on ws2 had no answer within 20 s from the file server behind "
                      "/mnt/smb (//srv/share), "),
            std::string::npos);
}

TEST(ServerSilence, WhatAServingEndSaysOfItsServer) {
  const ServerStateThere full = ParseServerState("2 1800000100 1800000000 1 15");
  EXPECT_EQ(full.Silences, 2u);
  EXPECT_EQ(full.SilentSince, 1'800'000'100);
  EXPECT_EQ(full.LastSilence, 1'800'000'000);
  EXPECT_EQ(full.Stuck, 1);
  EXPECT_EQ(full.Connections, 15u);
  // Numbers it does not give are none.
  const ServerStateThere shorter = ParseServerState("0 0 0 0");
  EXPECT_EQ(shorter.Connections, 0u);
  const ServerStateThere none = ParseServerState("");
  EXPECT_EQ(none.Silences, 0u);
  EXPECT_EQ(none.SilentSince, 0);
}

}  // namespace
