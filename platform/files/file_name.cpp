#include "platform/files/file_name.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/codepage/cp437.h"
#include "platform/files/error_numbers.h"
#include "platform/run_error.h"

using namespace sharelock::codepage;

namespace sharelock::files {

namespace {

constexpr std::array<std::string_view, 11> DeviceNames{
    "NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:",
    "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:",
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Cp437UpperCase(static_cast<unsigned char>(x)) ==
                  Cp437UpperCase(static_cast<unsigned char>(y));
         });
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// A folder that cannot be listed yields no entries: its names are then
// taken as spelt.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> entries;
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return entries;
  while (const dirent* entry = readdir(listing)) entries.emplace_back(entry->d_name);
  closedir(listing);
  return entries;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

// The entries that name a component: its spelling alone where the folder
// holds it, else those equal to `typed` (its code-page form) without regard
// to case, in byte order; `typed` nothing: only the spelling.
std::vector<std::string> EntriesNaming(const std::string& spelling,
                                       const std::optional<std::string>& typed,
                                       const std::vector<std::string>& folderEntries) {
  std::vector<std::string> found;
  for (const auto& entry : folderEntries) {
    if (entry == spelling) return {entry};
    if (!typed) continue;
    const auto asTyped = Utf8TextAsCp437(entry);
    if (asTyped && EqualIgnoringCase(*asTyped, *typed)) found.push_back(entry);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Each component of `path` matched in its folder; `typedInCodePage`: the
// path's bytes are code page 437, else UTF-8. `several`, where given, gets
// the paths that a component matches when more than one does, and the rest
// of the path is then taken as spelt.
std::string Resolve(const std::string& entry, bool typedInCodePage,
                    std::vector<std::string>* several) {
  std::string path = entry.starts_with('/') ? "/" : "";
  for (const auto& component : Components(entry)) {
    std::string name = typedInCodePage ? Cp437TextAsUtf8(component) : component;
    if (component != "." && component != ".." && !Exists(path + name)) {
      const auto typed =
          typedInCodePage ? std::optional<std::string>(component) : Utf8TextAsCp437(component);
      const auto matches = EntriesNaming(name, typed, FolderEntries(path));
      if (several && several->empty() && matches.size() > 1) {
        for (const auto& match : matches) several->push_back(path + match);
      }
      if (!matches.empty()) name = matches.front();
    }
    path += name;
    path += '/';
  }
  if (path.size() > 1 && !entry.ends_with('/')) path.pop_back();
  return path;
}

}  // namespace

std::string WithoutTrailingBlanks(const std::string& entry) {
  return entry.substr(0, entry.find_last_not_of(' ') + 1);
}

void CheckFileNameEntry(const std::string& entry) {
  if (entry.empty() || entry.find_first_of("*?") != std::string::npos) RaiseError(BadFileName);
  const std::string_view start = std::string_view(entry).substr(0, 5);
  for (const auto device : DeviceNames) {
    if (EqualIgnoringCase(start, device)) RaiseError(WrongFileMode);
  }
}

std::string ResolveFileName(const std::string& entry) { return Resolve(entry, true, nullptr); }

std::string ResolveGivenPath(const std::string& path, std::vector<std::string>& several) {
  several.clear();
  return Resolve(path, false, &several);
}

std::string MatchingEntry(const std::string& component,
                          const std::vector<std::string>& folderEntries) {
  const auto matches = EntriesNaming(Cp437TextAsUtf8(component), component, folderEntries);
  return matches.empty() ? std::string() : matches.front();
}

}  // namespace sharelock::files
