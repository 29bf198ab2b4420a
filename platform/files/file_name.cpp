#include "platform/files/file_name.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/codepage/cp437.h"
#include "platform/files/error_numbers.h"
#include "platform/run_error.h"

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

std::string ResolveFileName(const std::string& entry) {
  std::string path = entry.starts_with('/') ? "/" : "";
  for (const auto& component : Components(entry)) {
    std::string name = Cp437TextAsUtf8(component);
    if (component != "." && component != ".." && !Exists(path + name)) {
      const std::string match = MatchingEntry(component, FolderEntries(path));
      if (!match.empty()) name = match;
    }
    path += name;
    path += '/';
  }
  if (path.size() > 1 && !entry.ends_with('/')) path.pop_back();
  return path;
}

std::string MatchingEntry(const std::string& component,
                          const std::vector<std::string>& folderEntries) {
  const std::string spelling = Cp437TextAsUtf8(component);
  std::string best;
  for (const auto& entry : folderEntries) {
    if (entry == spelling) return entry;
    const auto asTyped = Utf8TextAsCp437(entry);
    if (asTyped && EqualIgnoringCase(*asTyped, component) && (best.empty() || entry < best)) {
      best = entry;
    }
  }
  return best;
}
