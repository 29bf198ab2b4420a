#pragma once

// The report for machines (--json): one object with the counts, the folder,
// and every check of every group with its expected and actual outcome.

#include <string>

#include "check/run_checks.h"

std::string JsonReport(const CheckRun& run);

// What --json prints when the folder cannot be used.
std::string JsonFolderProblem(const std::string& folder, const std::string& problem);
