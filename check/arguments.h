#pragma once

// sharelock-check's command line: the checks of a folder (the default), the
// soak (--soak), the judge of a saved history (--judge) or the serving end
// (--serve), each with the options that go with it. Options may also follow
// FOLDER.

#include <optional>
#include <string>
#include <vector>

#include "check/run/check_command.h"
#include "check/soak/soak_command.h"
#include "platform/command_line/command_line.h"

namespace sharelock::check {

struct Arguments {
  std::string Folder;
  bool Json = false;
  std::optional<std::string> Junit;
  std::vector<std::string> Peers;  // --peer: one, or with --soak one for each other machine
  bool Serve = false;
  bool Soak = false;
  SoakPlan Plan;
  bool SoakOptions = false;  // one of --copies, --files, --seed, --history given
  bool SeedGiven = false;
  std::optional<std::string> History;
  std::optional<std::string> Judge;
  RunLength Length;
  bool Repeat = false;      // --repeat given
  bool ServerWait = false;  // --server-wait or --silent-after given
};

// What the command line asks for; when it is wrong, the problem says why.
sharelock::command_line::CommandLineAsks ReadArguments(int argc, char** argv, Arguments& arguments,
                                                       std::string& problem);

CheckPlan CheckPlanOf(const Arguments& arguments);

// The soak's plan, with random streams of its own unless --seed chose them.
SoakPlan SoakPlanOf(const Arguments& arguments);

}  // namespace sharelock::check
