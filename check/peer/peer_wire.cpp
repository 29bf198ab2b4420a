/*
 * Turns requests, replies and greetings into length-prefixed frames and back. A sender builds the
 * body in a FrameWriter, which puts the length in front and writes it all; a receiver reads four
 * bytes of length, holds them against a limit, reads the body and takes it apart with a
 * FrameReader in the same field order. The reader goes on past a bad field and remembers it, so a
 * decoder can read its fields in a row and ask Sound at the end. A read that fails can leave the
 * descriptor in the middle of a frame, so the stream cannot be taken up again after it.
 */
#include "check/peer/peer_wire.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

using namespace sharelock::files;

namespace sharelock::peer {

namespace {

using Clock = std::chrono::steady_clock;

// The greeting's first bytes, so that a program that is not the checker's
// serving end is told from one that speaks another version.
constexpr std::string_view GreetingMark = "SHLCHECK";

// A pipe may take part of the data, so this goes on with the rest: 5000 bytes of which 4096 were
// taken leave 904. A gone reader shows as false while SIGPIPE is ignored; by default the signal
// would end the process.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes; with a deadline, gives up (slow) when it passes.
// `got` counts what did come.
bool ReadAll(int fd, char* data, std::size_t size, const Clock::time_point* deadline, bool& slow,
             std::size_t* got = nullptr) {
  // A size of 0 succeeds at once, even past the deadline, which is what a frame with an empty body
  // needs.
  while (size > 0) {
    if (deadline != nullptr) {
      // Worked out anew on each turn, so bytes that trickle in do not stretch the deadline; less
      // than a whole millisecond left counts as none.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        slow = true;
        return false;
      }
      pollfd waiting{fd, POLLIN, 0};
      const int ready = poll(&waiting, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      if (ready == 0) continue;
    }
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    if (got != nullptr) *got += static_cast<std::size_t>(n);
  }
  return true;
}

// A frame's bytes as they are put together, big-endian.
class FrameWriter {
 public:
  void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  // Highest byte first: 258 goes out as 0, 0, 1, 2.
  void Number(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<std::uint8_t>(value >> shift));
  }
  void Signed(std::int32_t value) { Number(static_cast<std::uint32_t>(value)); }
  void Text(std::string_view text) {
    Number(static_cast<std::uint32_t>(text.size()));
    bytes_.append(text);
  }
  void Raw(std::string_view text) { bytes_.append(text); }

  // The length counts the body alone, not its own four bytes: a body of 17 makes a frame of 21.
  std::string Whole() const {
    std::string frame;
    const auto size = static_cast<std::uint32_t>(bytes_.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
      frame.push_back(static_cast<char>(static_cast<std::uint8_t>(size >> shift)));
    }
    return frame + bytes_;
  }

  bool SendTo(int fd, std::uint32_t maxBytes = MaxFrameBytes) const {
    // Tested before the first byte goes out, so a body that is too long leaves the stream as it
    // was.
    if (bytes_.size() > maxBytes) return false;
    const std::string frame = Whole();
    return WriteAll(fd, frame.data(), frame.size());
  }

 private:
  std::string bytes_;
};

// A received frame taken apart; any read past its end marks it broken.
class FrameReader {
 public:
  explicit FrameReader(std::string_view bytes) : bytes_(bytes) {}

  std::uint8_t Byte() {
    // Gives 0 past the end instead of stopping, so a short frame reads as zeros that must not be
    // used until Sound is asked.
    if (at_ >= bytes_.size()) {
      broken_ = true;
      return 0;
    }
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::uint32_t Number() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
    return value;
  }
  std::int32_t Signed() { return static_cast<std::int32_t>(Number()); }
  std::string Text() {
    const std::uint32_t size = Number();
    // at_ never passes the end, so the subtraction cannot wrap, and a length larger than what is
    // left is turned down before anything is copied.
    if (broken_ || size > bytes_.size() - at_) {
      broken_ = true;
      return {};
    }
    std::string text(bytes_.substr(at_, size));
    at_ += size;
    return text;
  }
  std::string Raw(std::size_t size) {
    if (size > bytes_.size() - at_) {
      broken_ = true;
      return {};
    }
    std::string text(bytes_.substr(at_, size));
    at_ += size;
    return text;
  }
  // Whole and nothing left over.
  bool Sound() const { return !broken_ && at_ == bytes_.size(); }

 private:
  // A view: the received string must outlive the reader.
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool broken_ = false;
};

std::uint32_t FrameLength(const unsigned char (&header)[4]) {
  std::uint32_t size = 0;
  // Unsigned bytes keep a value above 127 from being sign-extended; 0, 0, 32, 0 gives 8192.
  for (unsigned char byte : header) size = (size << 8) | byte;
  return size;
}

// `strange` tells bytes that cannot begin a frame from no bytes at all.
bool ReceiveFrame(int fd, std::string& bytes, std::uint32_t maxBytes,
                  const Clock::time_point* deadline, bool& slow, bool* strange = nullptr) {
  unsigned char header[4];
  std::size_t got = 0;
  if (!ReadAll(fd, reinterpret_cast<char*>(header), sizeof header, deadline, slow, &got)) {
    if (strange != nullptr) *strange = got > 0;
    return false;
  }
  const std::uint32_t size = FrameLength(header);
  // Comes before the allocation: a stranger's text "SSH-" read as a length would ask for
  // 1397966893 bytes.
  if (size > maxBytes) {
    if (strange != nullptr) *strange = true;
    return false;
  }
  bytes.assign(size, '\0');
  return ReadAll(fd, bytes.data(), bytes.size(), deadline, slow);
}

bool KnownAction(std::uint8_t action) {
  // Goes by the enum's numbers, so an action outside both ranges is turned down by DecodeRequest
  // until it is added here.
  return (action >= static_cast<std::uint8_t>(PeerAction::Open) &&
          action <= static_cast<std::uint8_t>(PeerAction::OpenPath)) ||
         (action >= static_cast<std::uint8_t>(PeerAction::KillCopy) &&
          action <= static_cast<std::uint8_t>(PeerAction::MakeIfMissing));
}

// What cut a request off: the input's end, a read error, or the deadline.
std::string CutOff(std::size_t got, std::size_t size, bool slow, int begunMilliseconds) {
  // A size of 0 stands for a length that did not come whole: 3 bytes then read as "3 of its at
  // least 4 bytes".
  const std::string part = std::to_string(got) + " of its " +
                           (size > 0 ? std::to_string(size) : std::string("at least 4")) + " bytes";
  if (slow) {
    return "a request not whole within " + std::to_string(begunMilliseconds / 1000) +
           " s of its first byte (" + part + " came)";
  }
  return "a request cut off by the end of the input (" + part + " came)";
}

}  // namespace

bool SendRequest(int fd, const PeerRequest& request) {
  // The same fields go out whatever the action, in the order DecodeRequest reads them: 20 bytes
  // and the two texts, so a name of 10 makes a body of 30.
  FrameWriter frame;
  frame.Byte(static_cast<std::uint8_t>(request.Action));
  frame.Byte(request.Copy);
  frame.Signed(request.FileNumber);
  frame.Byte(static_cast<std::uint8_t>(request.Access));
  frame.Byte(static_cast<std::uint8_t>(request.Deny));
  frame.Signed(request.Record);
  frame.Text(request.Name);
  frame.Text(request.Bytes);
  return frame.SendTo(fd);
}

bool DecodeRequest(std::string_view bytes, PeerRequest& request, std::string& problem) {
  FrameReader frame(bytes);
  const std::uint8_t action = frame.Byte();
  request.Copy = frame.Byte();
  request.FileNumber = frame.Signed();
  const std::uint8_t access = frame.Byte();
  const std::uint8_t deny = frame.Byte();
  request.Record = frame.Signed();
  request.Name = frame.Text();
  request.Bytes = frame.Text();
  request.Action = static_cast<PeerAction>(action);
  request.Access = static_cast<FileAccess>(access);
  request.Deny = static_cast<FileDeny>(deny);
  // Asked first, since fields past a break are zeros and would be reported as an unknown action or
  // access. The request has been written to by now, so a caller must not use it after false.
  if (!frame.Sound()) {
    problem = "a request of " + std::to_string(bytes.size()) +
              " bytes whose fields do not fill it exactly";
  } else if (!KnownAction(action)) {
    problem = "a request with the unknown action " + std::to_string(action);
  } else if (access < 1 || access > 3 || deny < 1 || deny > 4) {
    problem = "a request with the unknown access " + std::to_string(access) + " or deny " +
              std::to_string(deny);
  } else {
    return true;
  }
  return false;
}

RequestAnswer ReceiveRequest(int fd, PeerRequest& request, std::string& problem,
                             int begunMilliseconds) {
  unsigned char header[4];
  bool slow = false;
  std::size_t got = 0;
  // Waiting for a request is free; once one has begun, it must be whole soon.
  ssize_t first = 0;
  do {
    first = read(fd, header, sizeof header);
  } while (first < 0 && errno == EINTR);
  if (first <= 0) return RequestAnswer::Ended;
  got = static_cast<std::size_t>(first);
  const auto deadline = Clock::now() + std::chrono::milliseconds(begunMilliseconds);
  const Clock::time_point* bound = begunMilliseconds > 0 ? &deadline : nullptr;
  // The first read may bring part of the length: after 1 byte this asks for 3 more, and got grows
  // from 1 to 4.
  if (!ReadAll(fd, reinterpret_cast<char*>(header) + got, sizeof header - got, bound, slow, &got)) {
    problem = CutOff(got, 0, slow, begunMilliseconds);
    return RequestAnswer::Malformed;
  }
  const std::uint32_t size = FrameLength(header);
  if (size > MaxFrameBytes) {
    problem = "a request of " + std::to_string(size) + " bytes, more than the " +
              std::to_string(MaxFrameBytes) + " a request may have";
    return RequestAnswer::Malformed;
  }
  std::string bytes(size, '\0');
  std::size_t body = 0;
  if (!ReadAll(fd, bytes.data(), bytes.size(), bound, slow, &body)) {
    // Counts the length's bytes too: 10 of a 20-byte body reads as "14 of its 24 bytes".
    problem = CutOff(got + body, sizeof header + size, slow, begunMilliseconds);
    return RequestAnswer::Malformed;
  }
  return DecodeRequest(bytes, request, problem) ? RequestAnswer::Read : RequestAnswer::Malformed;
}

namespace {

// One layout for both SendReply and ReplyFrame: 13 bytes and the text.
FrameWriter ReplyWriter(const PeerReply& reply) {
  FrameWriter frame;
  frame.Signed(reply.Error);
  frame.Byte(reply.Installed ? 1 : 0);
  frame.Number(reply.Microseconds);
  frame.Text(reply.Bytes);
  return frame;
}

}  // namespace

bool SendReply(int fd, const PeerReply& reply) { return ReplyWriter(reply).SendTo(fd); }

// Does not test the size as SendTo does; ReceiveReply turns down a body above MaxFrameBytes, so
// Bytes must be at most 8179 long.
std::string ReplyFrame(const PeerReply& reply) { return ReplyWriter(reply).Whole(); }

bool ReceiveReply(int fd, PeerReply& reply, int timeoutMilliseconds, bool& slow) {
  slow = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  std::string bytes;
  if (!ReceiveFrame(fd, bytes, MaxFrameBytes, &deadline, slow)) return false;
  FrameReader frame(bytes);
  reply.Error = frame.Signed();
  reply.Installed = frame.Byte() != 0;
  reply.Microseconds = frame.Number();
  reply.Bytes = frame.Text();
  // The fields are filled even when this is false, and slow stays false then, so AskPeer throws
  // them away and answers PeerLost.
  return frame.Sound();
}

bool SendGreeting(int fd, const Greeting& greeting) {
  FrameWriter frame;
  frame.Raw(GreetingMark);
  frame.Number(greeting.ProtocolVersion);
  frame.Byte(static_cast<std::uint8_t>(greeting.Role));
  // The order is the layout: it must match the list in ReceiveGreeting.
  for (const std::string* text :
       {&greeting.ProgramVersion, &greeting.HostName, &greeting.BootId, &greeting.Folder,
        &greeting.Problem, &greeting.MountPoint, &greeting.FileSystemType, &greeting.Source,
        &greeting.LockingOptions}) {
    frame.Text(*text);
  }
  frame.Number(greeting.SilentAfterMilliseconds);
  frame.Number(greeting.ServerSilentSince);
  return frame.SendTo(fd, MaxGreetingBytes);
}

GreetingAnswer ReceiveGreeting(int fd, Greeting& greeting, int timeoutMilliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  std::string bytes;
  bool slow = false;
  bool strange = false;
  if (!ReceiveFrame(fd, bytes, MaxGreetingBytes, &deadline, slow, &strange)) {
    // Tested before slow: two bytes and then silence make a Stranger, not a Slow one.
    if (strange) return GreetingAnswer::Stranger;
    return slow ? GreetingAnswer::Slow : GreetingAnswer::Gone;
  }
  FrameReader frame(bytes);
  if (frame.Raw(GreetingMark.size()) != GreetingMark) return GreetingAnswer::Stranger;
  greeting.ProtocolVersion = frame.Number();
  // Leaves before the fields whose layout another version may have changed.
  if (greeting.ProtocolVersion != WireProtocolVersion) return GreetingAnswer::OtherVersion;
  const std::uint8_t role = frame.Byte();
  greeting.Role = static_cast<WireRole>(role);
  for (std::string* text : {&greeting.ProgramVersion, &greeting.HostName, &greeting.BootId,
                            &greeting.Folder, &greeting.Problem, &greeting.MountPoint,
                            &greeting.FileSystemType, &greeting.Source, &greeting.LockingOptions}) {
    *text = frame.Text();
  }
  greeting.SilentAfterMilliseconds = frame.Number();
  greeting.ServerSilentSince = frame.Number();
  const bool knownRole = role == static_cast<std::uint8_t>(WireRole::Checker) ||
                         role == static_cast<std::uint8_t>(WireRole::ServingEnd);
  return frame.Sound() && knownRole ? GreetingAnswer::Read : GreetingAnswer::Stranger;
}

}  // namespace sharelock::peer
