// The wire's layout is fixed, since two machines may run different builds:
// big-endian numbers, length-prefixed frames and texts, and anything that
// is not a whole frame refused.

#include <gtest/gtest.h>
#include <unistd.h>

#include "check/peer/peer_wire.h"

using namespace sharelock::peer;
using namespace sharelock::files;

namespace {

// Owns both ends of a pipe. Write is -1 once closed, so a test that closes it by hand must set
// that too, or the destructor would close the same number again.
struct Pipe {
  int Read = -1;
  int Write = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) Read = ends[0], Write = ends[1];
  }
  ~Pipe() {
    close(Read);
    if (Write >= 0) close(Write);
  }
  // Reads up to the end of input, which comes only when no write end is open, so Write is closed
  // first and nothing can be sent afterwards.
  std::string Drain() {
    close(Write);
    Write = -1;
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(Read, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  }
};

TEST(Wire, RequestsAndRepliesHaveTheirDocumentedBytes) {
  PeerRequest request;
  request.Action = PeerAction::Write;
  request.Copy = 2;
  request.FileNumber = 12;
  request.Access = FileAccess::Read;
  request.Deny = FileDeny::None;
  // Four different bytes, so that a wrong byte order shows.
  request.Record = 0x01020304;
  request.Name = "ab";
  request.Bytes = std::string("\0\xff", 2);
  Pipe wire;
  ASSERT_TRUE(SendRequest(wire.Write, request));
  // The size is given because the text holds NULs: 4 length bytes and a frame of 24. The literal
  // is split before "ab" since a and b are hex digits and would otherwise join the \x02 escape.
  const std::string expected(
      "\0\0\0\x18"        // frame length 24
      "\x03\x02"          // action, copy
      "\0\0\0\x0c"        // file number
      "\x01\x04"          // access, deny
      "\x01\x02\x03\x04"  // record
      "\0\0\0\x02"
      "ab"
      "\0\0\0\x02"
      "\0\xff",
      28);
  EXPECT_EQ(wire.Drain(), expected);

  PeerReply reply;
  // Signed numbers travel as two's complement, so -1 is four ff bytes; 258 below is 0x0102. The
  // frame is 4 + 1 + 4 + 4 + 1 = 14 bytes.
  reply.Error = -1;
  reply.Installed = true;
  reply.Microseconds = 258;
  reply.Bytes = "x";
  Pipe back;
  ASSERT_TRUE(SendReply(back.Write, reply));
  EXPECT_EQ(back.Drain(), std::string("\0\0\0\x0e"
                                      "\xff\xff\xff\xff"
                                      "\x01"
                                      "\0\0\x01\x02"
                                      "\0\0\0\x01"
                                      "x",
                                      18));
}

TEST(Wire, RoundTripsAndSaysWhatIsWrongWithWhatIsNotARequest) {
  Pipe wire;
  PeerRequest sent;
  sent.Action = PeerAction::OpenPath;
  // The lone \xff is not valid UTF-8: a name must cross as plain bytes, neither checked nor
  // converted.
  sent.Name = "caf\xc3\xa9 \xff";
  ASSERT_TRUE(SendRequest(wire.Write, sent));
  PeerRequest received;
  std::string problem;
  ASSERT_EQ(ReceiveRequest(wire.Read, received, problem), RequestAnswer::Read);
  EXPECT_EQ(received.Action, PeerAction::OpenPath);
  EXPECT_EQ(received.Name, sent.Name);

  Pipe valid;
  ASSERT_TRUE(SendRequest(valid.Write, sent));
  const std::string request = valid.Drain();
  // Changes one byte of a valid request. Offsets count the 4 length bytes, so 3 is the lowest
  // length byte, 4 the action, 10 the access and 11 the deny.
  const auto with = [&](std::size_t at, char byte) {
    std::string bytes = request;
    bytes[at] = byte;
    return bytes;
  };
  // The length grows by one together with the data, so the frame is whole but has a byte that no
  // field claims. Its length is request.size() - 4 + 1, hence the - 3 in the expected text.
  std::string longer = with(3, static_cast<char>(request[3] + 1)) + "x";
  const struct {
    std::string Bytes;
    RequestAnswer Answer;
    std::string Problem;
  } cases[] = {
      {"", RequestAnswer::Ended, ""},
      {std::string("\xff\xff\xff\xff", 4), RequestAnswer::Malformed,
       "a request of 4294967295 bytes, more than the 8192 a request may have"},
      {std::string("\0\0", 2), RequestAnswer::Malformed,
       "a request cut off by the end of the input (2 of its at least 4 bytes came)"},
      {std::string("\0\0\0\x02\x03", 5), RequestAnswer::Malformed,
       "a request cut off by the end of the input (5 of its 6 bytes came)"},
      {with(4, 99), RequestAnswer::Malformed, "a request with the unknown action 99"},
      {with(4, 0), RequestAnswer::Malformed, "a request with the unknown action 0"},
      {with(10, 4), RequestAnswer::Malformed, "a request with the unknown access 4 or deny 4"},
      {with(11, 0), RequestAnswer::Malformed, "a request with the unknown access 3 or deny 0"},
      {longer, RequestAnswer::Malformed,
       "a request of " + std::to_string(request.size() - 3) +
           " bytes whose fields do not fill it exactly"},
      {std::string("\0\0\0\x01\x02", 5), RequestAnswer::Malformed,
       "a request of 1 bytes whose fields do not fill it exactly"},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.Problem);
    Pipe stranger;
    // Nobody reads yet, so each case has to fit in the pipe's buffer or this write would block.
    ASSERT_EQ(write(stranger.Write, broken.Bytes.data(), broken.Bytes.size()),
              static_cast<ssize_t>(broken.Bytes.size()));
    // The end of input tells a cut-off request from a slow one; with no byte before it, the answer
    // is Ended and not Malformed.
    close(stranger.Write);
    stranger.Write = -1;
    PeerRequest request;
    // The string is shared by all cases, and the Ended one expects it empty.
    problem.clear();
    EXPECT_EQ(ReceiveRequest(stranger.Read, request, problem), broken.Answer);
    EXPECT_EQ(problem, broken.Problem);
  }
}

// A request that has begun may not stop halfway for ever; an idle link may.
TEST(Wire, ABegunRequestMustBeWholeWithinItsBound) {
  // One text stops inside the length, the other after it and one byte of a 16-byte frame. The
  // write end stays open, so only the time bound can end the wait.
  for (const std::string& begun : {std::string("\0", 1), std::string("\0\0\0\x10\x02", 5)}) {
    Pipe half;
    ASSERT_EQ(write(half.Write, begun.data(), begun.size()), static_cast<ssize_t>(begun.size()));
    PeerRequest request;
    std::string problem;
    EXPECT_EQ(ReceiveRequest(half.Read, request, problem, 1000), RequestAnswer::Malformed);
    // Only the start is compared, as the total that follows depends on whether the length had
    // come.
    EXPECT_TRUE(problem.starts_with("a request not whole within 1 s of its first byte (" +
                                    std::to_string(begun.size()) + " of its "))
        << problem;
  }
}

TEST(Wire, GreetingsTellAnotherVersionFromAStranger) {
  Greeting other;
  other.ProtocolVersion = 7;
  Pipe first;
  ASSERT_TRUE(SendGreeting(first.Write, other));
  Greeting read;
  EXPECT_EQ(ReceiveGreeting(first.Read, read, 1000), GreetingAnswer::OtherVersion);
  // The version is handed over even when it is refused, so that the caller can name it.
  EXPECT_EQ(read.ProtocolVersion, 7u);

  Pipe second;
  Greeting ours;
  ours.Role = WireRole::ServingEnd;
  ours.HostName = "ws2";
  ours.SilentAfterMilliseconds = 12500;
  ours.ServerSilentSince = 1798000000;
  ASSERT_TRUE(SendGreeting(second.Write, ours));
  EXPECT_EQ(ReceiveGreeting(second.Read, read, 1000), GreetingAnswer::Read);
  EXPECT_EQ(read.HostName, "ws2");
  EXPECT_EQ(read.Role, WireRole::ServingEnd);
  EXPECT_EQ(read.SilentAfterMilliseconds, 12500u);
  EXPECT_EQ(read.ServerSilentSince, 1798000000u);

  // The last three cases differ only in what the other end does: wrong bytes give Stranger though
  // the pipe is still open, silence on an open pipe gives Slow, and a closed pipe gives Gone.
  Pipe text;
  ASSERT_EQ(write(text.Write, "hi\n", 3), 3);
  EXPECT_EQ(ReceiveGreeting(text.Read, read, 50), GreetingAnswer::Stranger);
  Pipe silent;
  EXPECT_EQ(ReceiveGreeting(silent.Read, read, 50), GreetingAnswer::Slow);
  close(silent.Write);
  silent.Write = -1;
  EXPECT_EQ(ReceiveGreeting(silent.Read, read, 50), GreetingAnswer::Gone);
}

}  // namespace
