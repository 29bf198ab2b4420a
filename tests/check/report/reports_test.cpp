// The reports read back as machines read them: the JSON by a JSON parser and
// the JUnit file by an XML parser, each saying what the text report says;
// rounds counted; and the command line's own conventions.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "check/report/text_report.h"
#include "check/report/text_wrap.h"
#include "check/run/run_checks.h"
#include "tests/check/report/report_lines.h"
#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::check;
using namespace sharelock::test_support;

namespace {

using nlohmann::json;

// Holds for a finished run and for an unusable folder alike: a reader finds the same keys in both,
// with a null or an empty list where there is nothing to say.
void ExpectOneShape(const json& report) {
  for (const char* key :
       {"schema", "program", "version", "started", "hosts", "peer", "folder", "scratch_file",
        "usable", "problem", "rounds", "passed", "total", "processes_started", "seconds",
        "warnings", "groups", "timings", "release_delays"}) {
    EXPECT_TRUE(report.contains(key)) << key;
  }
  EXPECT_EQ(report["schema"], 1);
  EXPECT_EQ(report["program"], "sharelock-check");
  EXPECT_TRUE(report["hosts"]["here"].is_string());
  // Ten characters of date, the T, eight of time and the Z make 20; only the length is checked, as
  // the time itself changes with each run.
  EXPECT_EQ(report["started"].get<std::string>().size(), 20u) << "like 2026-01-31T12:00:00Z";
}

// Runs the faulty checker twice, once for text and once for JSON with JUnit, and compares the
// three by their counts and by the names of the failed checks. The text report is the reference.
// This needs both runs to fail the same checks, which is why the names are compared exactly.
TEST(Reports, JsonAndJunitSayWhatTheTextSays) {
  TempFolder folder;
  // The JUnit file goes to a folder of its own, apart from the one being checked.
  TempFolder reports;
  const std::string junit = reports.PathOf("checks.xml");
  const ProgramRun text = RunProgram({FAULTY_CHECKER_PATH, folder.Path()});
  const ProgramRun run =
      RunProgram({FAULTY_CHECKER_PATH, "--json", "--junit", junit, folder.Path()});
  // Status 1 means the checks ran and some failed; 2 is kept for a folder or an output that cannot
  // be used, 64 for a wrong command line.
  EXPECT_EQ(run.ExitStatus, 1) << run.Err;
  int passed = 0;
  int total = 0;
  // An ASSERT, because every comparison below rests on these two counts.
  ASSERT_TRUE(ReadSummary(text.Out, passed, total));
  // Sets, so that the order in which a format lists its failures does not matter; how many checks
  // there are is compared through the counts.
  std::set<std::string> textFailures;
  for (const FailureLine& failure : FailureLines(text.Out)) textFailures.insert(failure.Name);

  const json report = json::parse(run.Out);
  ExpectOneShape(report);
  EXPECT_EQ(report["usable"], true);
  EXPECT_TRUE(report["problem"].is_null());
  EXPECT_EQ(report["passed"], passed);
  EXPECT_EQ(report["total"], total);
  std::set<std::string> ids;
  std::set<std::string> jsonFailures;
  int checks = 0;
  for (const json& group : report["groups"]) {
    for (const json& check : group["checks"]) {
      ++checks;
      ids.insert(check["id"].get<std::string>());
      // An id is its group's id, a dot and more, such as "locks.x" in the group "locks".
      EXPECT_TRUE(check["id"].get<std::string>().starts_with(group["id"].get<std::string>() + "."));
      if (!check["passed"]) {
        jsonFailures.insert(check["name"].get<std::string>());
        // The numbers behind the text's "expected error 70, got success": success is error 0 here.
        EXPECT_EQ(check["expected_error"], 70);
        EXPECT_EQ(check["got_error"], 0);
        // The run has a single round, so a failed check has failed in exactly one.
        EXPECT_EQ(check["failed_rounds"], 1);
      }
    }
  }
  EXPECT_EQ(checks, total);
  // The set drops duplicates, so its size reaches the total only if no id occurs twice.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(total)) << "every id is its check's own";
  EXPECT_EQ(jsonFailures, textFailures);

  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.LoadFile(junit.c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* suites = document.FirstChildElement("testsuites");
  ASSERT_NE(suites, nullptr);
  EXPECT_EQ(suites->IntAttribute("tests"), total);
  // JUnit counts failures where the text counts passes: 235 checks with 227 passed give 8.
  EXPECT_EQ(suites->IntAttribute("failures"), total - passed);
  std::set<std::string> junitFailures;
  int cases = 0;
  for (auto* suite = suites->FirstChildElement("testsuite"); suite != nullptr;
       suite = suite->NextSiblingElement("testsuite")) {
    // Every check is a testcase, and a failed one is told apart only by its failure child, so the
    // cases must add up to the total and not to the failures.
    for (auto* test = suite->FirstChildElement("testcase"); test != nullptr;
         test = test->NextSiblingElement("testcase")) {
      ++cases;
      if (const auto* failure = test->FirstChildElement("failure")) {
        junitFailures.insert(test->Attribute("name"));
        EXPECT_STREQ(failure->Attribute("message"), "expected error 70, got success");
      }
    }
  }
  EXPECT_EQ(cases, total);
  EXPECT_EQ(junitFailures, textFailures);

  // The exact head of the report, so a check added to the checker or taken from it changes the
  // numbers here. The 8 failures have one outcome and share one heading: the two record locks are
  // named one by one, while the six lock orders are folded into a count with one example.
  EXPECT_TRUE(
      text.Out.starts_with("NOT kept apart: 227 of 235 checks passed, 8 failed\n"
                           "Failed: expected error 70, got success (8 checks)\n"
                           "    2. Record locks: B reads record 3, locked by A\n"
                           "    2. Record locks: B writes record 3, locked by A\n"
                           "    3. Lock orders: 6 checks, e.g. B reads record 7, locked by A "
                           "before B opened\n\n"))
      << text.Out.substr(0, 400);
  // Equality rather than a bound: some line must fill all 80 columns and none may pass them.
  EXPECT_EQ(WidestLine(text.Out), 80u) << "the tables' long lines are broken at 80";
}

// Builds a check as a run would leave it. Passed follows from comparing the two texts, so a test
// makes a failure just by giving a different result.
CheckOutcome Outcome(std::string name, std::string expected, std::string got) {
  CheckOutcome outcome;
  outcome.Name = std::move(name);
  outcome.Expected = std::move(expected);
  outcome.Got = std::move(got);
  outcome.Passed = outcome.Expected == outcome.Got;
  return outcome;
}

// Builds a run by hand, so that the head of the report can be compared word for word without
// running the checker. Of its 8 checks 7 fail, in two kinds: six with "error 70" against "success"
// across both groups, and one with an outcome of its own.
TEST(Reports, TheTextLeadsWithTheVerdictAndItsReasons) {
  CheckRun run;
  // A path of 95 columns without a blank, which cannot fit on a line of 80 unless it is split
  // inside the word.
  run.Folder = "/mnt/" + std::string(90, 'f');
  run.ScratchFile = run.Folder + "/sharelock-check-1.dat";
  run.HostName = "ws1";
  run.Rounds = 1;
  run.Warnings.push_back("about the run as a whole");
  CheckGroup rule;
  rule.Title = "Sharing rule";
  // Five equal failures in one group are enough to be folded into "5 checks, e.g. cell 0".
  for (int cell = 0; cell < 5; ++cell) {
    rule.Checks.push_back(Outcome("cell " + std::to_string(cell), "error 70", "success"));
  }
  CheckGroup support;
  support.Title = "Sharing support";
  support.Checks.push_back(Outcome("locks reach copies on other workstations", "yes",
                                   "no: the mount keeps locks on this machine"));
  // Fails just as the cells do but in another group, so it must appear under their heading with
  // its own group's line.
  support.Checks.push_back(Outcome("A locks record 3", "error 70", "success"));
  support.Checks.push_back(Outcome("A asks", "installed", "installed"));
  // The 100 x's cannot fit on one line: after a hang of 4 columns 76 of them fill the first, and
  // the other 24 share the next with "(nolock)".
  support.Warnings.push_back("the mount of this folder keeps record locks on this machine " +
                             std::string(100, 'x') + " (nolock)");
  run.Groups = {rule, support};
  const std::string text = TextReport(run);
  // The order is part of what is tested: verdict, warnings of the run, warnings of the groups,
  // failures by outcome, a blank line, and only then the details.
  const std::string top =
      "NOT kept apart: 1 of 8 checks passed, 7 failed\n"
      "WARNING: about the run as a whole\n"
      "WARNING: the mount of this folder keeps record locks on this machine\n"
      "    " +
      std::string(76, 'x') +
      "\n"
      "    " +
      std::string(24, 'x') +
      " (nolock)\n"
      "Failed: expected error 70, got success (6 checks)\n"
      "    1. Sharing rule: 5 checks, e.g. cell 0\n"
      "    2. Sharing support: A locks record 3\n"
      "Failed: expected yes, got no: the mount keeps locks on this machine\n"
      "    2. Sharing support: locks reach copies on other workstations\n"
      "\n"
      "Folder\n";
  EXPECT_EQ(text.substr(0, top.size()), top) << text;
  EXPECT_NE(text.find("\n1. Sharing rule: 0 of 5 passed"), std::string::npos);
  EXPECT_NE(text.find("\n   WARNING: the mount of this folder"), std::string::npos)
      << "the group's warning also stands with its details";
  // Covers the whole text, including the details that the comparison of the head does not reach.
  EXPECT_LE(WidestLine(text), 80u) << text;
}

// A mount that cannot be judged is neither "kept apart" nor "NOT kept apart".
TEST(Reports, TheVerdictSaysSoWhereTheMountCannotTell) {
  CheckRun run;
  run.Folder = "/mnt/x";
  run.Rounds = 1;
  CheckGroup support;
  support.Title = "Sharing support";
  // Passes although it says "NOT installed", because that is also what was expected.
  support.Checks.push_back(Outcome("A asks", "NOT installed", "NOT installed"));
  support.Checks.push_back(
      Outcome("locks reach copies on other workstations", "yes",
              "cannot tell from the mount: run with --peer from another machine to measure it"));
  run.Groups = {support};
  // The first line ends at column 76, and " cannot" would take it to 83, so the break falls
  // between the count and its words.
  EXPECT_TRUE(TextReport(run).starts_with(
      "Kept apart here, CANNOT TELL for other workstations: 1 of 2 checks passed, 1\n"
      "    cannot tell (run with --peer)\n"))
      << TextReport(run);
  // Where a run with --peer would not settle it either, the WARNING says why.
  run.Groups[0].Checks[1].Got = "cannot tell: every lock check between the two workstations passed";
  // Only the result text has changed since the report above, so the hint in brackets is chosen by
  // what the check says it got.
  EXPECT_TRUE(TextReport(run).starts_with(
      "Kept apart here, CANNOT TELL for other workstations: 1 of 2 checks passed, 1\n"
      "    cannot tell (see the WARNING)\n"))
      << TextReport(run);
  // A real failure outranks the doubt: the verdict turns to "NOT kept apart", and the check that
  // could not tell is now counted among the 2 failed.
  run.Groups[0].Checks.push_back(Outcome("A locks record 3", "error 70", "success"));
  EXPECT_TRUE(TextReport(run).starts_with("NOT kept apart: 1 of 3 checks passed, 2 failed\n"))
      << TextReport(run);
}

// Wrapped breaks at the last blank that fits in 80 columns and indents what follows by the hang. A
// word too long for a line of its own is split: with a hang of 17, 70 r's become 63 and 7.
TEST(Reports, LongLinesBreakAtBlanksUnderTheirHang) {
  const struct {
    std::string Line;
    // The columns that continuation lines are indented by. It is limited: the case that asks for
    // 70 gets 56, which leaves 24 columns for text, so 45 b's are split into 24 and 21.
    std::size_t Hang;
    std::string Broken;
  } cases[] = {
      {"short stays", 4, "short stays\n"},
      {"   pass  name    " + std::string(70, 'r') + " end", 17,
       "   pass  name\n                 " + std::string(63, 'r') + "\n                 " +
           std::string(7, 'r') + " end\n"},
      {"   pass  a   " + std::string(60, 'w') + " " + std::string(10, 'z'), 13,
       "   pass  a   " + std::string(60, 'w') + "\n             " + std::string(10, 'z') + "\n"},
      {std::string(40, 'a') + " " + std::string(45, 'b'), 70,
       std::string(40, 'a') + "\n" + std::string(56, ' ') + std::string(24, 'b') + "\n" +
           std::string(56, ' ') + std::string(21, 'b') + "\n"},
      {std::string(40, 'a') + " " + std::string(20, '\xc3') + std::string(39, 'e'), 2,
       std::string(40, 'a') + "\n  " + std::string(20, '\xc3') + std::string(39, 'e') + "\n"},
  };
  // In the last case the bytes \xc3 begin no valid character. Were they counted as no columns, the
  // line would be 40 + 1 + 39 = 80 wide and stay whole; the expected break shows that they do take
  // up room.
  for (const auto& c : cases) EXPECT_EQ(Wrapped(c.Line, c.Hang), c.Broken) << c.Line;
  // Three columns from four bytes, as the two bytes of the accented letter count once. The literal
  // is in two parts because the e would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(Columns("F\xc3\xa9"
                    "e"),
            3u);
}

// A folder that cannot be checked still yields a full JSON report and a JUnit file, so that a
// program reading them learns the reason instead of finding nothing.
TEST(Reports, AnUnusableFolderHasTheSameShape) {
  TempFolder reports;
  const std::string junit = reports.PathOf("checks.xml");
  // A path inside an existing temporary folder that is never created, so it is certain to be
  // missing.
  const std::string missing = reports.PathOf("missing");
  const ProgramRun run = RunProgram({CHECKER_PATH, "--json", "--junit", junit, missing});
  EXPECT_EQ(run.ExitStatus, 2);
  const json report = json::parse(run.Out);
  ExpectOneShape(report);
  EXPECT_EQ(report["usable"], false);
  EXPECT_EQ(report["problem"], missing + ": no such folder");
  EXPECT_TRUE(report["groups"].empty());
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.LoadFile(junit.c_str()), tinyxml2::XML_SUCCESS);
  // Counted as an error and not as a failure, since no check was run that could fail.
  EXPECT_EQ(document.FirstChildElement("testsuites")->IntAttribute("errors"), 1);
}

// Covers the three ways to see rounds: a fixed number with failures, a time limit, and the words
// of the text report.
TEST(Reports, RoundsCountHowOftenEachCheckFailed) {
  TempFolder folder;
  const ProgramRun run =
      RunProgram({FAULTY_CHECKER_PATH, "--json", "--repeat", "3", folder.Path()});
  EXPECT_EQ(run.ExitStatus, 1);
  const json report = json::parse(run.Out);
  EXPECT_EQ(report["rounds"], 3);
  for (const json& group : report["groups"]) {
    for (const json& check : group["checks"]) {
      EXPECT_EQ(check["rounds"], 3);
      // The faulty checker fails the same checks in every round, so a check has failed in none of
      // the 3 or in all of them.
      EXPECT_EQ(check["failed_rounds"], check["passed"] ? 0 : 3) << check["name"];
    }
  }
  // How many rounds fit in the time depends on the machine: at least one,
  // each counted for every check.
  const ProgramRun timed = RunProgram({CHECKER_PATH, "--json", "--for", "0.2s", folder.Path()});
  EXPECT_EQ(timed.ExitStatus, 0);
  const json timedReport = json::parse(timed.Out);
  EXPECT_GE(timedReport["rounds"], 1);
  for (const json& group : timedReport["groups"]) {
    for (const json& check : group["checks"]) {
      // The number of rounds is not known beforehand, so each check is compared with the run's own
      // count.
      EXPECT_EQ(check["rounds"], timedReport["rounds"]) << check["name"];
      EXPECT_EQ(check["failed_rounds"], 0) << check["name"];
    }
  }
  // Passing in all rounds gives a status of 0 and puts the number of rounds into the verdict line.
  const ProgramRun text = RunProgram({CHECKER_PATH, "--repeat", "2", folder.Path()});
  EXPECT_EQ(text.ExitStatus, 0);
  EXPECT_NE(text.Out.find(" checks passed in every one of 2 rounds"), std::string::npos)
      << text.Out.substr(0, 100);
}

// Merges a passing, a failing and a passing round by hand, as the checker's real runs above fail
// either always or never.
TEST(Reports, ARoundThatFailsMarksTheCheckWithHowOften) {
  CheckGroup group;
  group.Id = "locks";
  CheckOutcome check;
  check.Id = "locks.x";
  check.Name = "x";
  check.Got = "success";
  check.Passed = true;
  group.Checks.push_back(check);
  CheckRun run;
  // The first merge goes into an empty run and has to create the group and its check there.
  MergeRound(run, {group});
  group.Checks[0].Passed = false;
  group.Checks[0].Got = "error 70";
  group.Checks[0].FailedRounds = 1;
  MergeRound(run, {group});
  // A later pass must not wipe out the failure: the merged check stays failed, in 1 of 3 rounds.
  group.Checks[0].Passed = true;
  MergeRound(run, {group});
  const CheckOutcome& merged = run.Groups.at(0).Checks.at(0);
  EXPECT_FALSE(merged.Passed);
  EXPECT_EQ(merged.Got, "error 70");
  EXPECT_EQ(merged.Rounds, 3);
  EXPECT_EQ(merged.FailedRounds, 1);
  EXPECT_EQ(run.Rounds, 3);
}

// Exit status of the command with its standard output on /dev/full.
int StatusWithFullOutput(const std::vector<std::string>& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Every write to /dev/full fails with "No space left on device", which stands for a full disk
    // without filling one.
    const int full = open("/dev/full", O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    dup2(full, STDOUT_FILENO);
    // The complaint is expected, so it is kept out of the test's own output.
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    // execv wants pointers to non-const characters. They point into the strings of command, which
    // live until the call.
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. 127 cannot be taken for the expected 2, and _exit skips the
    // exit handlers and buffers copied from the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; -1 differs from any real one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, UnwritableOutputIsAnError) {
  TempFolder folder;
  EXPECT_EQ(StatusWithFullOutput({CHECKER_PATH, folder.Path()}), 2);
  EXPECT_EQ(StatusWithFullOutput({CHECKER_PATH, "--json", folder.Path()}), 2);
  EXPECT_EQ(StatusWithFullOutput({CHECKER_PATH, "--help"}), 2);
  EXPECT_EQ(StatusWithFullOutput({CHECKER_PATH, "--version"}), 2);
  // Failing to write must not leave a scratch file behind either.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// What cannot be written is said with its reason, and a report that could
// never be written is found before the run rather than after it.
TEST(CommandLine, UnwritableOutputIsSaidWithItsReason) {
  // Goes through a shell, since the redirections are what is being tested: a full device, a closed
  // output, and one that was opened only for reading.
  TempFolder folder;
  TempFolder reports;
  // The folder "missing" is never made, so the report cannot be created in it.
  const std::string missing = reports.PathOf("missing/checks.xml");
  const struct {
    std::string Shell;  // $0 the checker, $1 the folder, $2 a report in no folder
    std::string Err;
  } cases[] = {
      {"\"$0\" \"$1\" >/dev/full", "cannot write to standard output: No space left on device"},
      {"\"$0\" --json \"$1\" >/dev/full",
       "cannot write to standard output: No space left on device"},
      {"\"$0\" --help >/dev/full", "cannot write to standard output: No space left on device"},
      {"\"$0\" \"$1\" >&-", "cannot write to standard output: Bad file descriptor"},
      {"\"$0\" --json \"$1\" </dev/null >&0",
       "cannot write to standard output: Bad file descriptor"},
      {"\"$0\" --for 1h --junit \"$2\" \"$1\"",
       "cannot write the JUnit report " + missing + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const ProgramRun run =
        RunProgram({"/bin/sh", "-c", "exec " + c.Shell, CHECKER_PATH, folder.Path(), missing});
    EXPECT_EQ(run.ExitStatus, 2) << c.Shell;
    EXPECT_EQ(run.Err, "sharelock-check: " + c.Err + "\n") << c.Shell;
    // In the --for 1h case a report path tried only after the run would also hold the test up for
    // an hour.
    EXPECT_EQ(run.Out, "") << c.Shell << ": no run before the output is known to be writable";
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// Status 64 sets a wrong command line apart from failed checks (1) and an unusable folder or
// output (2). Each case must give its exact message, the pointer to --help, and nothing on
// standard output.
TEST(CommandLine, UsageErrorsHaveTheirOwnStatus) {
  const struct {
    std::vector<std::string> Arguments;
    // Bytes that could steer a terminal are expected back as visible text, so the escape byte in a
    // folder's name appears as \x1b. "--j" is ambiguous as it begins --json, --junit and --judge,
    // and of "-xV" only the unknown x is named.
    std::string Problem;
  } cases[] = {
      {{}, "no folder given"},
      {{"--frobnicate", "/tmp"}, "unknown option '--frobnicate'"},
      {{"-x", "/tmp"}, "unknown option '-x'"},
      {{"/tmp", "/var"}, "one folder only, not also '/var'"},
      {{"--junit"}, "option '--junit' needs a value"},
      {{"--repeat", "0", "/tmp"}, "--repeat wants a number of rounds, not '0'"},
      {{"--for", "soon", "/tmp"}, "--for wants a duration such as 90s, 10m or 1h, not 'soon'"},
      {{"--repeat", "2", "--for", "1m", "/tmp"}, "--repeat and --for do not go together"},
      {{"--serve", "--json", "/tmp"}, "--serve takes no other option"},
      {{"/tmp", "--serve", "--repeat", "2"}, "--serve takes no other option"},
      {{"--server-wait", "0", "/tmp"},
       "--server-wait wants a duration such as 60s, 5m or 1h, not '0'"},
      {{"--serve", "--server-wait", "5m", "/tmp"}, "--serve takes no other option"},
      {{"--silent-after", "0.2s", "/tmp"},
       "--silent-after wants a duration from 0.5s to 10m, not '0.2s'"},
      {{"--silent-after", "11m", "/tmp"},
       "--silent-after wants a duration from 0.5s to 10m, not '11m'"},
      {{"--serve", "--silent-after", "9s", "/tmp"}, "--serve takes no other option"},
      {{"--judge", "h.json", "--server-wait", "5m"}, "--judge takes only --json and --junit"},
      {{"/tmp", "--j"}, "option '--j' is ambiguous"},
      {{"/tmp", "-xV"}, "unknown option '-x'"},
      {{"/tmp", "--help=all"}, "option '--help' takes no value"},
      {{"/tmp", "a\x1b[2J"}, "one folder only, not also 'a\\x1b[2J'"},
      {{"--repeat", "1\x9b", "/tmp"}, "--repeat wants a number of rounds, not '1\\x9b'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> command = {CHECKER_PATH};
    command.insert(command.end(), c.Arguments.begin(), c.Arguments.end());
    const ProgramRun run = RunProgram(command);
    EXPECT_EQ(run.ExitStatus, 64) << c.Problem;
    EXPECT_EQ(run.Err, "sharelock-check: " + c.Problem +
                           "\nTry 'sharelock-check --help' for more information.\n");
    EXPECT_EQ(run.Out, "");
  }
  // Both spellings must give the same first line; SHARELOCK_VERSION has to be a string literal, as
  // it is joined to its neighbours when compiled.
  for (const char* version : {"-V", "--version"}) {
    const ProgramRun run = RunProgram({CHECKER_PATH, version});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_TRUE(run.Out.starts_with("sharelock-check " SHARELOCK_VERSION "\n")) << run.Out;
  }
  // Asking for help after naming a folder still prints the help and ends with 0.
  const ProgramRun help = RunProgram({CHECKER_PATH, "/tmp", "-h"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_TRUE(help.Out.starts_with("Usage: sharelock-check [--json]")) << help.Out;
  for (const char* line : {"\n  64 ", "\n  128+N ", "man sharelock-check"}) {
    EXPECT_NE(help.Out.find(line), std::string::npos) << line;
  }
}

}  // namespace
