/*
 * Turns a soak's history into JSON lines and back, and sorts a request's outcome into the kinds
 * the judge works with. Writing puts the header first, then the copies, then the operations, and
 * reading depends on that order: a copy's machine is checked against the header's list, and an
 * operation's copy against the copies read so far. While reading, each line is parsed into a flat
 * object from which small helpers take typed fields. A helper that meets something missing or out
 * of range throws, and the reader turns that into a problem naming the line.
 */
#include "check/soak/soak_history.h"

#include <charconv>
#include <cstdio>

#include "check/report/timings.h"
#include "check/soak/flat_json.h"
#include "platform/files/error_numbers.h"
#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;
using namespace sharelock::files;

namespace sharelock::check {

using namespace sharelock::peer;

namespace {

// Written as the header's "soak" value; a history with another number there is refused on reading.
constexpr int HistoryFormat = 1;

// Two lower-case digits a byte, high half first: byte 0xA3 gives "a3". The loop variable is
// unsigned because a negative char would index outside Digits.
std::string Hex(const std::string& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += Digits[byte >> 4];
    hex += Digits[byte & 15];
  }
  return hex;
}

// Writes only the fields that mean something for this action and outcome. OpFrom leaves the others
// at their defaults, so a refused read comes back with Writer -1, which says something about the
// record only when Error is 0.
std::string OpLine(const SoakOp& op) {
  std::string line = "{\"copy\": " + std::to_string(op.Copy) + ", \"op\": \"" +
                     OperationName(op.Action) + "\", \"file\": " + std::to_string(op.File);
  if (op.Action == PeerAction::OpenPath) line += ", \"mode\": \"" + ModeLetters(op.Mode) + "\"";
  if (op.Action != PeerAction::OpenPath && op.Action != PeerAction::Close) {
    line += ", \"record\": " + std::to_string(op.Record);
  }
  line += ", \"start\": " + std::to_string(op.Start) +
          ", \"end\": " + (op.End == NeverAnswered ? std::string("null") : std::to_string(op.End)) +
          ", \"error\": " + std::to_string(op.Error);
  if (op.End != NeverAnswered) line += ", \"took\": " + std::to_string(op.Took);
  if (op.Freed != NeverFreed) line += ", \"freed\": " + std::to_string(op.Freed);
  if (op.Action == PeerAction::Write) line += ", \"seq\": " + std::to_string(op.Sequence);
  if (op.Action == PeerAction::Read && op.Error == 0 && op.End != NeverAnswered) {
    line += ", \"writer\": " + std::to_string(op.Writer);
    if (op.Writer >= 0) line += ", \"seq\": " + std::to_string(op.Sequence);
    if (op.Writer == NoWritersBytes) line += ", \"bytes\": \"" + Hex(op.Bytes) + "\"";
  }
  return line + "}\n";
}

// Compares with the same OperationName that OpLine writes, so the two directions cannot drift
// apart. An action missing from this list could be written but not read back.
bool ActionNamed(const std::string& name, PeerAction& action) {
  for (const PeerAction known : {PeerAction::OpenPath, PeerAction::Read, PeerAction::Write,
                                 PeerAction::Lock, PeerAction::Unlock, PeerAction::Close}) {
    if (OperationName(known) == name) {
      action = known;
      return true;
    }
  }
  return false;
}

// Carries no detail: ReadHistoryLines catches it and adds the line number.
struct NotAHistory {};

std::string FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw NotAHistory{};
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // from_chars stops at the first character that is no hex digit without reporting an error, so
    // "4g" would pass as 4 if the end were not checked too.
    if (error != std::errc() || end != hex.data() + i + 2) throw NotAHistory{};
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// The reference points into the line's own object and is good only as long as that is.
const FlatValue& Field(const FlatObject& line, std::string_view key, FlatValue::Kind kind) {
  const auto found = line.find(key);
  if (found == line.end() || found->second.Type != kind) throw NotAHistory{};
  return found->second;
}

std::int64_t Number(const FlatObject& line, std::string_view key) {
  return Field(line, key, FlatValue::Kind::Number).Number;
}

int Small(const FlatObject& line, std::string_view key) {
  const std::int64_t value = Number(line, key);
  // Checked while still 64 bits wide, so that the cast to int cannot change the value.
  if (value < -1000000 || value > 1000000) throw NotAHistory{};
  return static_cast<int>(value);
}

const std::string& Text(const FlatObject& line, std::string_view key) {
  return Field(line, key, FlatValue::Kind::Text).Text;
}

bool Has(const FlatObject& line, std::string_view key) { return line.contains(key); }

SoakOp OpFrom(const FlatObject& line, const SoakHistory& history) {
  SoakOp op;
  op.Copy = Small(line, "copy");
  // Copies must have been read already; an operation placed before its copy's line is refused
  // here.
  if (op.Copy < 0 || static_cast<std::size_t>(op.Copy) >= history.Copies.size()) {
    throw NotAHistory{};
  }
  if (!ActionNamed(Text(line, "op"), op.Action)) throw NotAHistory{};
  op.File = Small(line, "file");
  if (op.Action == PeerAction::OpenPath) {
    const auto mode = ModeOfLetters(Text(line, "mode"));
    if (!mode) throw NotAHistory{};
    op.Mode = *mode;
  }
  if (Has(line, "record")) op.Record = Small(line, "record");
  op.Start = Number(line, "start");
  const auto end = line.find("end");
  // An unanswered request says null; a line with no "end" at all is refused rather than taken as
  // unanswered.
  if (end == line.end()) throw NotAHistory{};
  op.End = end->second.Type == FlatValue::Kind::Null ? NeverAnswered : Number(line, "end");
  op.Error = Small(line, "error");
  if (Has(line, "took")) {
    const std::int64_t took = Number(line, "took");
    // Took has 32 bits, which holds about 71 minutes in microseconds; a larger value would wrap in
    // the cast.
    if (took < 0 || took > UINT32_MAX) throw NotAHistory{};
    op.Took = static_cast<std::uint32_t>(took);
  }
  if (Has(line, "freed")) {
    op.Freed = Number(line, "freed");
    // NeverFreed is itself negative, so "not known" is expressed only by leaving the key out.
    if (op.Freed < 0) throw NotAHistory{};
  }
  if (Has(line, "seq")) op.Sequence = Number(line, "seq");
  if (Has(line, "writer")) op.Writer = Small(line, "writer");
  if (Has(line, "bytes")) op.Bytes = FromHex(Text(line, "bytes"));
  return op;
}

void HeaderFrom(const FlatObject& line, SoakHistory& history) {
  if (Number(line, "soak") != HistoryFormat) throw NotAHistory{};
  history.Files = Small(line, "files");
  history.Records = Small(line, "records");
  history.Seed = static_cast<std::uint64_t>(Number(line, "seed"));
  history.Microseconds = Number(line, "microseconds");
  history.Machines = Field(line, "machines", FlatValue::Kind::Texts).Texts;
}

}  // namespace

AnswerKind KindOf(int error, std::int64_t endMicroseconds) {
  // Comes before the error, which means nothing without an answer: error 0 with no end is Lost,
  // not Done.
  if (endMicroseconds == NeverAnswered) return AnswerKind::Lost;
  switch (error) {
    case 0:
      return AnswerKind::Done;
    // These count as Lost even when End holds a time, so a Lost operation may still have an End.
    case PeerLost:
    case PeerSlow:
    case PeerNotStarted:
    case PeerServerSilent:  // killed while it waited for a silent server
      return AnswerKind::Lost;
    case DeviceIoError:
    case DeviceUnavailable:
    case DiskNotReady:
      return AnswerKind::Unavailable;
    // Any error not listed above is taken as a refusal that changed nothing. A new code for a call
    // that may have happened needs its own case.
    default:
      return AnswerKind::Refused;
  }
}

std::string HistoryLines(const SoakHistory& history) {
  std::string text = "{\"soak\": " + std::to_string(HistoryFormat) +
                     ", \"files\": " + std::to_string(history.Files) +
                     ", \"records\": " + std::to_string(history.Records) +
                     ", \"seed\": " + std::to_string(history.Seed) +
                     ", \"microseconds\": " + std::to_string(history.Microseconds) +
                     ", \"machines\": [";
  for (std::size_t i = 0; i < history.Machines.size(); ++i) {
    text += (i > 0 ? ", " : "") + JsonQuoted(history.Machines[i]);
  }
  text += "]}\n";
  for (std::size_t copy = 0; copy < history.Copies.size(); ++copy) {
    const SoakCopyInfo& info = history.Copies[copy];
    text += "{\"copy\": " + std::to_string(copy) + ", \"machine\": " + std::to_string(info.Machine);
    // Left out when 0, which is also what the reader assumes for a missing lease.
    if (info.LeaseSeconds > 0) text += ", \"lease\": " + std::to_string(info.LeaseSeconds);
    text += "}\n";
  }
  for (const SoakOp& op : history.Ops) text += OpLine(op);
  return text;
}

bool ReadHistoryLines(const std::string& text, SoakHistory& history, std::string& problem) {
  // Whatever the caller had is dropped first; after a failure the history holds the lines read
  // before the bad one.
  history = {};
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its newline.
    if (end == std::string::npos) end = text.size();
    ++number;
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    // Skipped but already counted, so the number in the problem matches the text.
    if (line.empty()) continue;
    try {
      FlatObject parsed;
      if (!ParseFlatObject(line, parsed)) throw NotAHistory{};
      if (number == 1) {
        HeaderFrom(parsed, history);
      } else if (!Has(parsed, "op")) {
        const int machine = Small(parsed, "machine");
        // A copy's number is its index in Copies, so the lines must run 0, 1, 2 without gaps or
        // repeats: after two copies the next must say 2.
        if (Small(parsed, "copy") != static_cast<int>(history.Copies.size()) || machine < 0 ||
            static_cast<std::size_t>(machine) >= history.Machines.size()) {
          throw NotAHistory{};
        }
        const int lease = Has(parsed, "lease") ? Small(parsed, "lease") : 0;
        if (lease < 0) throw NotAHistory{};
        history.Copies.push_back({machine, lease});
      } else {
        history.Ops.push_back(OpFrom(parsed, history));
      }
    } catch (const NotAHistory&) {
      problem = "line " + std::to_string(number) + " is not a line of a soak's history";
      return false;
    }
  }
  if (number == 0) {
    problem = "it is empty, not a soak's history";
    return false;
  }
  return true;
}

}  // namespace sharelock::check
