#pragma once

// sharelock-locks run as a script would run it, its JSON read back.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/common/program_run.h"

inline std::string ListerBinary() { return SHARELOCK_LOCKS_BINARY; }

// The JSON listing of `path`; a null document when it did not list.
nlohmann::json ListedJson(const std::string& path);

// The text listing of `path`.
sharelock::test_support::ProgramRun ListedText(const std::string& path);

// The modes with these letters ("E", "S"), the locked-record entries that
// begin at `record`, and the PIDs of an entry's holder.
std::vector<nlohmann::json> ModesWith(const nlohmann::json& listing, const std::string& access,
                                      const std::string& lock);
std::vector<nlohmann::json> RecordsFrom(const nlohmann::json& listing, int record);
std::vector<long> HolderPids(const nlohmann::json& holder);
