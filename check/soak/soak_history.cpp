#include "check/soak/soak_history.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "check/timings.h"
#include "platform/files/error_numbers.h"
#include "platform/safe_text/safe_text.h"

namespace {

using Json = nlohmann::json;

constexpr int HistoryFormat = 1;

std::string Hex(const std::string& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += Digits[byte >> 4];
    hex += Digits[byte & 15];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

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
  if (op.Action == PeerAction::Write) line += ", \"seq\": " + std::to_string(op.Sequence);
  if (op.Action == PeerAction::Read && op.Error == 0 && op.End != NeverAnswered) {
    line += ", \"writer\": " + std::to_string(op.Writer);
    if (op.Writer >= 0) line += ", \"seq\": " + std::to_string(op.Sequence);
    if (op.Writer == NoWritersBytes) line += ", \"bytes\": \"" + Hex(op.Bytes) + "\"";
  }
  return line + "}\n";
}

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

bool ModeNamed(const std::string& letters, OpenMode& mode) {
  for (const OpenMode known : AllOpenModes()) {
    if (ModeLetters(known) == letters) {
      mode = known;
      return true;
    }
  }
  return false;
}

// Raises json's own exceptions for a missing key or a value of another type.
SoakOp OpFrom(const Json& line, const SoakHistory& history) {
  SoakOp op;
  op.Copy = line.at("copy").get<int>();
  if (op.Copy < 0 || static_cast<std::size_t>(op.Copy) >= history.Copies.size()) {
    throw std::out_of_range("no such copy");
  }
  if (!ActionNamed(line.at("op").get<std::string>(), op.Action)) {
    throw std::out_of_range("no such operation");
  }
  op.File = line.at("file").get<int>();
  if (op.Action == PeerAction::OpenPath &&
      !ModeNamed(line.at("mode").get<std::string>(), op.Mode)) {
    throw std::out_of_range("no such mode");
  }
  if (line.contains("record")) op.Record = line.at("record").get<int>();
  op.Start = line.at("start").get<std::int64_t>();
  op.End = line.at("end").is_null() ? NeverAnswered : line.at("end").get<std::int64_t>();
  op.Error = line.at("error").get<int>();
  if (line.contains("seq")) op.Sequence = line.at("seq").get<std::int64_t>();
  if (line.contains("writer")) op.Writer = line.at("writer").get<int>();
  if (line.contains("bytes")) op.Bytes = FromHex(line.at("bytes").get<std::string>());
  return op;
}

void HeaderFrom(const Json& line, SoakHistory& history) {
  if (line.at("soak").get<int>() != HistoryFormat) throw std::out_of_range("another format");
  history.Files = line.at("files").get<int>();
  history.Records = line.at("records").get<int>();
  history.Seed = line.at("seed").get<std::uint64_t>();
  history.Microseconds = line.at("microseconds").get<std::int64_t>();
  history.Machines = line.at("machines").get<std::vector<std::string>>();
}

}  // namespace

AnswerKind KindOf(int error, std::int64_t endMicroseconds) {
  if (endMicroseconds == NeverAnswered) return AnswerKind::Lost;
  switch (error) {
    case 0:
      return AnswerKind::Done;
    case PeerLost:
    case PeerSlow:
    case PeerNotStarted:
      return AnswerKind::Lost;
    case DeviceIoError:
    case DeviceUnavailable:
    case DiskNotReady:
      return AnswerKind::Unavailable;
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
    text += "{\"copy\": " + std::to_string(copy) +
            ", \"machine\": " + std::to_string(history.Copies[copy].Machine) + "}\n";
  }
  for (const SoakOp& op : history.Ops) text += OpLine(op);
  return text;
}

bool ReadHistoryLines(const std::string& text, SoakHistory& history, std::string& problem) {
  history = {};
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ++number;
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    try {
      const Json parsed = Json::parse(line);
      if (number == 1) {
        HeaderFrom(parsed, history);
      } else if (!parsed.contains("op")) {
        const int machine = parsed.at("machine").get<int>();
        if (parsed.at("copy").get<std::size_t>() != history.Copies.size() || machine < 0 ||
            static_cast<std::size_t>(machine) >= history.Machines.size()) {
          throw std::out_of_range("copies out of order");
        }
        history.Copies.push_back({machine});
      } else {
        history.Ops.push_back(OpFrom(parsed, history));
      }
    } catch (const std::exception& error) {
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
