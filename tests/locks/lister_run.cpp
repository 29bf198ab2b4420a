/*
 * Runs the lister as a separate program and picks entries out of its parsed JSON. Lookups use
 * at(), which throws on an absent key, so a listing of another shape fails the test instead of
 * passing as empty.
 */
#include "tests/locks/lister_run.h"

using namespace sharelock::test_support;

nlohmann::json ListedJson(const std::string& path) {
  const ProgramRun run = RunProgram({ListerBinary(), "--json", path});
  // nullptr turns into JSON null, so is_null() tells a run that failed from a listing with nothing
  // held.
  if (run.ExitStatus != 0) return nullptr;
  return nlohmann::json::parse(run.Out);
}

ProgramRun ListedText(const std::string& path) { return RunProgram({ListerBinary(), path}); }

std::vector<nlohmann::json> ModesWith(const nlohmann::json& listing, const std::string& access,
                                      const std::string& lock) {
  std::vector<nlohmann::json> modes;
  for (const auto& mode : listing.at("modes")) {
    if (mode.at("access") == access && mode.at("lock") == lock) modes.push_back(mode);
  }
  return modes;
}

std::vector<nlohmann::json> RecordsFrom(const nlohmann::json& listing, int record) {
  std::vector<nlohmann::json> records;
  for (const auto& entry : listing.at("lockedRecords")) {
    if (entry.at("first") == record) records.push_back(entry);
  }
  return records;
}

std::vector<long> HolderPids(const nlohmann::json& holder) {
  std::vector<long> pids;
  for (const auto& process : holder.at("processes")) pids.push_back(process.at("pid"));
  return pids;
}
