#include "locks/table_seams.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace sharelock::locks {

namespace {

// A line without its number ("12: "), which a later read gives anew.
std::string_view WithoutNumber(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line;
  const std::size_t text = line.find_first_not_of(' ', colon + 1);
  return text == std::string_view::npos ? std::string_view() : line.substr(text);
}

std::size_t HashOf(std::string_view line) { return std::hash<std::string_view>{}(line); }

void AddFirstPassRead(TableSeams& seams, const std::vector<std::string_view>& lines) {
  const std::string_view first = WithoutNumber(lines.front());
  if (seams.FirstPassReads > 1) {
    const std::size_t at = seams.Seams.size();
    seams.Seams.push_back({seams.LastLine, std::string(first)});
    seams.ByBefore.emplace(HashOf(seams.LastLine), at);
    seams.ByAfter.emplace(HashOf(first), at);
  }
  seams.LastLine = WithoutNumber(lines.back());
}

void AddLaterRead(TableSeams& seams, const std::vector<std::string_view>& lines) {
  std::unordered_set<std::size_t> before;  // seams whose first line this read showed
  for (const auto line : lines) {
    const std::string_view text = WithoutNumber(line);
    const std::size_t hash = HashOf(text);
    // The second line of a seam before its first: a line that is both
    // shows once and cannot close its seam alone.
    const auto [afterFrom, afterTo] = seams.ByAfter.equal_range(hash);
    for (auto found = afterFrom; found != afterTo; ++found) {
      TableSeam& seam = seams.Seams[found->second];
      if (seam.After != text) continue;
      ++seam.AfterLater;
      if (before.contains(found->second)) seam.InOneRead = true;
    }
    const auto [beforeFrom, beforeTo] = seams.ByBefore.equal_range(hash);
    for (auto found = beforeFrom; found != beforeTo; ++found) {
      TableSeam& seam = seams.Seams[found->second];
      if (seam.Before != text) continue;
      ++seam.BeforeLater;
      before.insert(found->second);
    }
  }
}

}  // namespace

void AddSeamRead(TableSeams& seams, int pass, const std::vector<std::string_view>& lines,
                 bool cut) {
  if (cut || lines.empty()) {
    seams.Unsure = true;
    return;
  }
  if (pass == 1) {
    ++seams.FirstPassReads;
    AddFirstPassRead(seams, lines);
  } else {
    AddLaterRead(seams, lines);
  }
}

bool EveryLineShown(const TableSeams& seams) {
  if (seams.FirstPassReads <= 1) return !seams.Unsure;
  // A read that begins with the line the one before ended with (a lock
  // was taken ahead of it meanwhile) left nothing out there, unless two
  // lines alike were taken for one: the later passes show it once, or not
  // at all where it is gone. Any other seam's lines once each, so that the
  // read that showed both showed these two.
  return !seams.Unsure &&
         std::all_of(seams.Seams.begin(), seams.Seams.end(), [](const TableSeam& seam) {
           if (seam.Before == seam.After) return seam.BeforeLater <= 1;
           return seam.InOneRead && seam.BeforeLater == 1 && seam.AfterLater == 1;
         });
}

}  // namespace sharelock::locks
