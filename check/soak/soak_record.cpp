/*
 * Encodes who wrote a record into its bytes and decodes them again on a read. Decoding encodes the
 * parsed numbers once more and compares the whole record, so both directions rest on the one
 * format in Half.
 */
#include "check/soak/soak_record.h"

#include <cstdio>

#include "platform/files/data_file.h"

using namespace sharelock::files;

namespace sharelock::check {

namespace {

// The letters and their digits add up: 4 for the writer, 11 for the sequence, 3 for the file and 4
// for the record make 22.
constexpr int HalfLength = 22;
constexpr char Filler[] = "------";
static_assert(2 * HalfLength + sizeof Filler - 1 == RecordLength);

std::string Half(int writer, std::int64_t sequence, int file, int record) {
  char text[HalfLength + 1];
  std::snprintf(text, sizeof text, "c%03us%010lluf%02ur%03u", static_cast<unsigned>(writer) % 1000,
                static_cast<unsigned long long>(sequence) % 10000000000ULL,
                static_cast<unsigned>(file) % 100, static_cast<unsigned>(record) % 1000);
  return text;
}

}  // namespace

std::string SoakRecordBytes(int writer, std::int64_t sequence, int file, int record) {
  const std::string half = Half(writer, sequence, file, record);
  return half + Filler + half;
}

void TraceReadBytes(const std::string& bytes, SoakOp& read) {
  read.Bytes.clear();
  // Empty bytes land here too.
  if (bytes.find_first_not_of('\0') == std::string::npos) {
    read.Writer = NeverWritten;
    return;
  }
  int writer = 0;
  long long sequence = 0;
  int file = 0;
  int record = 0;
  int used = 0;
  const bool parsed = bytes.size() == RecordLength &&
                      std::sscanf(bytes.c_str(), "c%3ds%10lldf%2dr%3d%n", &writer, &sequence, &file,
                                  &record, &used) == 4 &&
                      used == HalfLength;
  // The scan sees only the first half and accepts blanks or signs as digits; this comparison
  // rejects those, and a second half from another write.
  if (parsed && bytes == SoakRecordBytes(writer, sequence, file, record) && file == read.File &&
      record == read.Record) {
    read.Writer = writer;
    read.Sequence = sequence;
    return;
  }
  read.Writer = NoWritersBytes;
  read.Bytes = bytes;
}

}  // namespace sharelock::check
