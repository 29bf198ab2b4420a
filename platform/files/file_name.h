#pragma once

// File names as the emulated platform took them, on a file system that
// tells case apart. The entry arrives in code page 437, upper-cased, as the
// platform's names were case-insensitive; so each component of the path is
// matched against its folder's entries (UTF-8) without regard to case (a to
// z and the code page's accented letters), the exact spelling first, else
// the first match in byte order, so that every copy finds the same file. A
// component that matches nothing is spelt as typed, in UTF-8: a missing last
// component is then created with that spelling.

#include <string>
#include <vector>

namespace sharelock::files {

// The entry without its trailing blanks.
std::string WithoutTrailingBlanks(const std::string& entry);

// 64 for an empty entry or one with * or ?; 54 when its first five
// characters, whatever their case, are a device name ("NULL:", "LPT1:", ...).
void CheckFileNameEntry(const std::string& entry);

// The path of the file that the entry names.
std::string ResolveFileName(const std::string& entry);

// The path that a name given on a command line (UTF-8) names, each
// component found as a typed one is; where one matches several entries
// without regard to case and none as spelt, `several` gets their paths.
std::string ResolveGivenPath(const std::string& path, std::vector<std::string>& several);

// The entry of `folderEntries` that `component` (code page 437) names: its
// UTF-8 spelling when present, else the first in byte order equal to it
// without regard to case; empty when none is.
std::string MatchingEntry(const std::string& component,
                          const std::vector<std::string>& folderEntries);

}  // namespace sharelock::files
