/*
 * Turns requests and replies into a fixed header of 32-bit integers followed by the variable text,
 * and back. The header carries the text lengths, so the receiver knows how many bytes to read
 * next, and both ends must agree on the order of fields. Requests are awaited without limit, while
 * a reply has one deadline covering its header and its text.
 */
#include "check/peer_wire.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A name or record far beyond this is a broken pipe, not a request.
constexpr std::int32_t MaxPayload = 1 << 20;

// A pipe may accept only part of the data, so this loops until all is written. An interrupted call
// is retried and any other failure ends it.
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
bool ReadAll(int fd, char* data, std::size_t size, const Clock::time_point* deadline, bool& slow) {
  while (size > 0) {
    if (deadline != nullptr) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      // The remaining time is cut to whole milliseconds, so less than 1 ms left already counts as
      // slow.
      if (left <= 0) {
        slow = true;
        return false;
      }
      pollfd waiting{fd, POLLIN, 0};
      const int ready = poll(&waiting, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      // A timed-out poll goes round again, and the check above then decides whether the deadline
      // has really passed.
      if (ready == 0) continue;
    }
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the other end closed the pipe. `slow` stays false, which tells a lost peer from a
    // late one.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the integer in the machine's own byte order, so sender and receiver must share it.
void PutInt(std::vector<char>& out, std::int32_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

std::int32_t GetInt(const char* bytes) {
  std::int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool ReadText(int fd, std::int32_t size, std::string& text, const Clock::time_point* deadline,
              bool& slow) {
  // The length comes off the pipe, so it is checked before memory is set aside for it. Exactly
  // 1048576 bytes still passes.
  if (size < 0 || size > MaxPayload) return false;
  text.assign(static_cast<std::size_t>(size), '\0');
  return ReadAll(fd, text.data(), text.size(), deadline, slow);
}

}  // namespace

bool SendRequest(int fd, const PeerRequest& request) {
  // Gathered into one buffer before writing. A 5-byte name with 50 bytes of data gives 28 header
  // bytes and 83 in all.
  std::vector<char> out;
  PutInt(out, static_cast<std::int32_t>(request.Action));
  PutInt(out, request.FileNumber);
  PutInt(out, static_cast<std::int32_t>(request.Access));
  PutInt(out, static_cast<std::int32_t>(request.Deny));
  PutInt(out, request.Record);
  PutInt(out, static_cast<std::int32_t>(request.Name.size()));
  PutInt(out, static_cast<std::int32_t>(request.Bytes.size()));
  out.insert(out.end(), request.Name.begin(), request.Name.end());
  out.insert(out.end(), request.Bytes.begin(), request.Bytes.end());
  return WriteAll(fd, out.data(), out.size());
}

bool ReceiveRequest(int fd, PeerRequest& request) {
  char header[7 * sizeof(std::int32_t)];
  bool slow = false;
  if (!ReadAll(fd, header, sizeof header, nullptr, slow)) return false;
  // The number is cast without a range check, so a receiver must cope with actions it does not
  // know.
  request.Action = static_cast<PeerAction>(GetInt(header));
  request.FileNumber = GetInt(header + 4);
  request.Access = static_cast<FileAccess>(GetInt(header + 8));
  request.Deny = static_cast<FileDeny>(GetInt(header + 12));
  request.Record = GetInt(header + 16);
  // Name must be read before Bytes, in the order they were sent; if it fails, Bytes is not read at
  // all.
  return ReadText(fd, GetInt(header + 20), request.Name, nullptr, slow) &&
         ReadText(fd, GetInt(header + 24), request.Bytes, nullptr, slow);
}

bool SendReply(int fd, const PeerReply& reply) {
  std::vector<char> out;
  PutInt(out, reply.Error);
  PutInt(out, reply.Installed ? 1 : 0);
  PutInt(out, static_cast<std::int32_t>(reply.Bytes.size()));
  out.insert(out.end(), reply.Bytes.begin(), reply.Bytes.end());
  return WriteAll(fd, out.data(), out.size());
}

bool ReceiveReply(int fd, PeerReply& reply, int timeoutMilliseconds, bool& slow) {
  slow = false;
  // Fixed once as a point in time, so a reply arriving in pieces cannot stretch the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  char header[3 * sizeof(std::int32_t)];
  if (!ReadAll(fd, header, sizeof header, &deadline, slow)) return false;
  reply.Error = GetInt(header);
  reply.Installed = GetInt(header + 4) != 0;
  return ReadText(fd, GetInt(header + 8), reply.Bytes, &deadline, slow);
}
