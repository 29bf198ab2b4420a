// The soak as a user runs it on a local folder: the real layer keeps the
// copies apart, and the layer with one of its checks taken out (at link
// time) is caught; the history judged again gives the same verdict; the
// reports agree; and the command line is read as documented.

#include <gtest/gtest.h>
#include <signal.h>
#include <tinyxml2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/common/program_run.h"
#include "tests/support/common/temp_folder.h"

using namespace sharelock::test_support;

namespace {

using nlohmann::json;

// Long enough for a few hundred operations; the soak's length is not what
// is tested.
const char SoakSeconds[] = "2";

std::vector<std::string> Soak(const char* program, const TempFolder& folder,
                              std::vector<std::string> more = {}) {
  std::vector<std::string> command = {program, "--soak", "--for", SoakSeconds, "--seed", "7"};
  command.insert(command.end(), more.begin(), more.end());
  command.push_back(folder.Path());
  return command;
}

TEST(Soak, NoViolationOnALocalFolderAndTheFilesGo) {
  TempFolder folder;
  TempFolder out;
  const std::string history = out.PathOf("history.jsonl");
  const ProgramRun run =
      RunProgram(Soak(CHECKER_PATH, folder, {"--files", "3", "--history", history}));
  ASSERT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
  EXPECT_TRUE(run.Out.starts_with("Soak: no violation in ")) << run.Out;
  EXPECT_NE(run.Out.find(" of 4 copies on 1 machine (here), "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("3 files of 4 records each"), std::string::npos) << run.Out;
  for (const char* line :
       {"  here            open ", "Refusals by error number: 70 x ",
        "Unavailable (errors 57, 68, 71, no answer): none\n", "Copies gone: none\n"}) {
    EXPECT_NE(run.Out.find(line), std::string::npos) << line << "\n" << run.Out;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

  const ProgramRun judged = RunProgram({CHECKER_PATH, "--judge", history});
  EXPECT_EQ(judged.ExitStatus, 0) << judged.Out << judged.Err;
  EXPECT_EQ(judged.Out.substr(0, judged.Out.find('\n')), run.Out.substr(0, run.Out.find('\n')));
}

TEST(Soak, AnOrdinaryUserSoaksAFolderOfTheirOwn) {
  TempFolder folder;
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::all);
  const ProgramRun run = RunProgram(AsOrdinaryUser(Soak(CHECKER_PATH, folder, {"--copies", "2"})));
  if (CouldNotStart(run)) GTEST_SKIP() << "the build is out of the ordinary user's reach";
  EXPECT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
  EXPECT_TRUE(run.Out.starts_with("Soak: no violation in ")) << run.Out;
}

// Each planted fault, found as the violation it makes, with its proof.
// The copy a serving end started: its child that catches SIGUSR1 (the
// server watch, also its child, does not), or 0.
pid_t CopyOf(pid_t servingEnd) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    pid_t parent = 0;
    unsigned long long caught = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) parent = std::stoi(line.substr(5));
      if (line.starts_with("SigCgt:")) caught = std::stoull(line.substr(7), nullptr, 16);
    }
    if (parent == servingEnd && (caught & (1ULL << (SIGUSR1 - 1))) != 0) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return 0;
}

// Copies on another machine (here serving ends on this one) ended midway:
// one serving end by a signal, which says so as its last frame, and the copy
// of another killed outright, which its serving end reaps and says so. Both
// are seen to end, so what they held is free to the others from then; the
// first is gone. A signal that lands while a reply is being written leaves
// no last frame (rightly: then nothing says the copy ended), so a run may
// be tried again.
TEST(Soak, CopiesThereSeenToEndThroughTheirLinks) {
  TempFolder folder;
  TempFolder out;
  const std::string pidFile = out.PathOf("serving-ends.pid");
  const std::string history = out.PathOf("history.jsonl");
  const std::string serve = "echo $$ >>'" + pidFile + "'; exec '" + std::string(CHECKER_PATH) +
                            "' --serve '" + folder.Path() + "'";
  const auto endSeen = [](const ProgramRun& run) {
    const json report = json::parse(run.Out, nullptr, false);
    return report.is_object() && report.contains("gone") && report["gone"].size() == 1 &&
           report["gone"][0]["ended_s"].is_number();
  };
  ProgramRun run;
  for (int attempt = 0; attempt < 3 && !endSeen(run); ++attempt) {
    std::filesystem::remove(pidFile);
    RunningProgram soak = StartProgram(Soak(
        CHECKER_PATH, folder, {"--copies", "2", "--peer", serve, "--json", "--history", history}));
    std::vector<pid_t> servingEnds;
    for (int wait = 0; wait < 200 && servingEnds.size() < 2; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream pids(pidFile);
      servingEnds.clear();
      for (pid_t pid = 0; pids >> pid;) servingEnds.push_back(pid);
    }
    ASSERT_EQ(servingEnds.size(), 2u) << "the serving ends did not start";
    std::this_thread::sleep_for(std::chrono::seconds(1));  // under way
    const pid_t copy = CopyOf(servingEnds[1]);
    ASSERT_NE(copy, 0) << "no copy under serving end " << servingEnds[1];
    kill(servingEnds[0], SIGTERM);
    kill(copy, SIGKILL);
    run = FinishProgram(soak);
  }
  ASSERT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
  const json report = json::parse(run.Out);
  ASSERT_EQ(report["gone"].size(), 1u) << run.Out;
  EXPECT_GT(report["gone"][0]["ended_s"].get<double>(), 0.5) << run.Out;
  EXPECT_EQ(report["gone_copies"], json::array({report["gone"][0]["copy"]})) << run.Out;
  // The killed copy's answer, -1 with its end seen, and the soak went on.
  std::ifstream lines(history);
  int answeredEnded = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"error\": -1, ") != std::string::npos &&
        line.find("\"end\": null") == std::string::npos &&
        line.find("\"freed\": ") != std::string::npos) {
      ++answeredEnded;
    }
  }
  EXPECT_EQ(answeredEnded, 1);
}

TEST(Soak, FindsTheFaultPlantedInTheLayer) {
  const struct {
    const char* Program;
    const char* Kind;
    const char* Proof;
  } faults[] = {
      {FAULTY_CHECKER_PATH, "inside-lock", " was granted inside copy "},
      {UNSHARED_CHECKER_PATH, "sharing-overlap", " held it open "},
      {REFUSING_CHECKER_PATH, "needless-refusal", " was refused (error 70), yet no copy "},
  };
  for (const auto& fault : faults) {
    TempFolder folder;
    TempFolder out;
    const std::string junit = out.PathOf("soak.xml");
    const ProgramRun run = RunProgram(Soak(fault.Program, folder, {"--junit", junit}));
    EXPECT_EQ(run.ExitStatus, 1) << fault.Kind << "\n" << run.Out << run.Err;
    EXPECT_NE(run.Out.find("\nViolations:\n  " + std::string(fault.Kind) + ": "), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find(fault.Proof), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("    copy "), std::string::npos) << "the operations that prove it";
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(junit.c_str()), tinyxml2::XML_SUCCESS) << fault.Kind;
    const tinyxml2::XMLElement* suites = document.FirstChildElement("testsuites");
    ASSERT_NE(suites, nullptr);
    EXPECT_EQ(suites->IntAttribute("tests"), 6);
    EXPECT_GE(suites->IntAttribute("failures"), 1);
    bool failed = false;
    for (const auto* test = suites->FirstChildElement("testsuite")->FirstChildElement("testcase");
         test != nullptr; test = test->NextSiblingElement("testcase")) {
      if (std::string(test->Attribute("name")) == fault.Kind) {
        failed = test->FirstChildElement("failure") != nullptr;
      }
    }
    EXPECT_TRUE(failed) << fault.Kind;
  }
}

TEST(Soak, JsonSaysWhatTheTextSays) {
  TempFolder folder;
  const ProgramRun run = RunProgram(Soak(FAULTY_CHECKER_PATH, folder, {"--json"}));
  EXPECT_EQ(run.ExitStatus, 1) << run.Err;
  const json report = json::parse(run.Out);
  EXPECT_EQ(report["kind"], "soak");
  EXPECT_EQ(report["usable"], true);
  EXPECT_EQ(report["seed"], 7);
  EXPECT_EQ(report["machines"], json::array({"here"}));
  EXPECT_EQ(report["copies"].size(), 4u);
  EXPECT_GT(report["operations"].get<int>(), 0);
  EXPECT_GT(report["violations"]["by_kind"]["inside-lock"].get<int>(), 0);
  EXPECT_EQ(report["violations"]["by_kind"]["lock-overlap"], 0);
  EXPECT_EQ(report["violations"]["count"].get<int>(),
            report["violations"]["by_kind"]["inside-lock"].get<int>());
  const json& first = report["violations"]["shown"][0];
  EXPECT_EQ(first["kind"], "inside-lock");
  EXPECT_GE(first["operations"].size(), 2u);
  EXPECT_EQ(report["rates"][0]["operation"], "all");
  EXPECT_GT(report["rates"][0]["per_second"].get<double>(), 0);
  EXPECT_GT(report["refusals"].size(), 0u);
  EXPECT_EQ(report["unavailable"]["answers"], 0);
  EXPECT_EQ(report["gone_copies"], json::array());
}

// The other machine's serving end is asked about its connection to its
// file server as this machine's own is counted: one made again there (a
// server that restarted has forgotten that machine's locks) ends the soak
// as one here does.
TEST(Soak, AConnectionMadeAgainOnTheOtherMachineEndsTheSoakThere) {
  TempFolder folder;
  const std::string serve =
      std::string("'") + RECONNECTING_CHECKER_PATH + "' --serve '" + folder.Path() + "'";
  // Long enough for the serving end to be asked a few times.
  const ProgramRun run = RunProgram({CHECKER_PATH, "--soak", "--for", "5", "--json", "--copies",
                                     "1", "--peer", serve, folder.Path()});
  EXPECT_EQ(run.ExitStatus, 0) << run.Out << run.Err;
  const json report = json::parse(run.Out);
  EXPECT_EQ(report["machines"].size(), 2u) << run.Out;
  EXPECT_GT(report["operations"].get<int>(), 0) << "what came before it";
  bool told = false;
  for (const std::string warning : report["warnings"]) {
    told =
        told || (warning.starts_with("the connection from ") &&
                 warning.find(" to the file server behind " + folder.Path()) != std::string::npos &&
                 warning.find(" was made again after ") != std::string::npos &&
                 warning.ends_with(": the soak ended there; what was answered before it is "
                                   "judged"));
  }
  EXPECT_TRUE(told) << run.Out;
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(Soak, ASavedHistoryIsJudgedAgain) {
  TempFolder folder;
  TempFolder out;
  const std::string history = out.PathOf("h.jsonl");
  const ProgramRun run = RunProgram(Soak(UNSHARED_CHECKER_PATH, folder, {"--history", history}));
  EXPECT_EQ(run.ExitStatus, 1) << run.Err;
  const ProgramRun judged = RunProgram({CHECKER_PATH, "--judge", history});
  EXPECT_EQ(judged.ExitStatus, 1) << judged.Err;
  const auto violations = [](const std::string& out) {
    return out.substr(out.find("\nViolations:"),
                      out.find("\n  machine ") - out.find("\nViolations:"));
  };
  EXPECT_EQ(violations(judged.Out), violations(run.Out));

  PutFileBytes(out.PathOf("bad.jsonl"), "{\"soak\": 1}\n");
  for (const std::string& bad : {out.PathOf("missing.jsonl"), out.PathOf("bad.jsonl")}) {
    const ProgramRun refused = RunProgram({CHECKER_PATH, "--judge", bad});
    EXPECT_EQ(refused.ExitStatus, 2) << bad;
    EXPECT_TRUE(refused.Err.starts_with("sharelock-check: ")) << refused.Err;
    EXPECT_EQ(refused.Out, "");
  }
}

TEST(Soak, UnwritableHistoryIsAnError) {
  TempFolder folder;
  const ProgramRun run =
      RunProgram(Soak(CHECKER_PATH, folder, {"--history", folder.PathOf("no/such/file")}));
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_NE(run.Err.find("sharelock-check: cannot write the history "), std::string::npos)
      << run.Err;
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(Soak, UsageErrors) {
  const struct {
    std::vector<std::string> Arguments;
    std::string Problem;
  } cases[] = {
      {{"--soak", "--copies", "0", "/tmp"}, "--copies wants a number from 1 to 16, not '0'"},
      {{"--soak", "--copies", "17", "/tmp"}, "--copies wants a number from 1 to 16, not '17'"},
      {{"--soak", "--files", "9", "/tmp"}, "--files wants a number from 1 to 8, not '9'"},
      {{"--soak", "--seed", "-1", "/tmp"}, "--seed wants a whole number, not '-1'"},
      {{"--soak", "--for", "0", "/tmp"}, "--for wants a duration such as 90s, 10m or 1h, not '0'"},
      {{"--copies", "2", "/tmp"}, "--copies, --files, --seed and --history go with --soak"},
      {{"--soak", "--repeat", "2", "/tmp"}, "--soak does not go with --repeat or --serve"},
      {{"--peer", "a", "--peer", "b", "/tmp"}, "one --peer only, except with --soak"},
      {{"--soak", "--copies", "16", "--peer", "a", "--peer", "b", "/tmp"},
       "at most 32 copies on all machines together"},
      {{"--judge", "h", "/tmp"}, "--judge takes no folder, not '/tmp'"},
      {{"--judge", "h", "--soak"}, "--judge takes only --json and --junit"},
      {{"--soak"}, "no folder given"},
  };
  for (const auto& test : cases) {
    std::vector<std::string> command = {CHECKER_PATH};
    command.insert(command.end(), test.Arguments.begin(), test.Arguments.end());
    const ProgramRun run = RunProgram(command);
    EXPECT_EQ(run.ExitStatus, 64) << test.Problem;
    EXPECT_TRUE(run.Err.starts_with("sharelock-check: " + test.Problem + "\n")) << run.Err;
  }
}

}  // namespace
