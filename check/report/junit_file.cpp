/*
 * Opens the report's file early and, in a separate later call, writes the report to that
 * descriptor and closes it, with one wording for failures of either step.
 */
#include "check/report/junit_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/safe_text/safe_text.h"

using namespace sharelock::safe_text;

namespace sharelock::check {

namespace {

std::string Unwritable(const std::string& path, int cause) {
  return "cannot write the JUnit report " + TerminalSafe(path) + ": " + std::strerror(cause);
}

}  // namespace

int OpenJunitFile(const std::string& path, std::string& problem) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file == -1) problem = Unwritable(path, errno);
  return file;
}

bool WriteJunitFile(int file, const std::string& path, const std::string& report,
                    std::string& problem) {
  std::size_t written = 0;
  int cause = 0;
  // A write may take only part of the report, so each turn goes on from `written`; EINTR tries
  // again, another error ends the loop.
  while (written < report.size() && cause == 0) {
    const ssize_t n = write(file, report.data() + written, report.size() - written);
    if (n > 0) written += static_cast<std::size_t>(n);
    if (n < 0 && errno != EINTR) cause = errno;
  }
  // Closes after a failed write too, but the first error is the one told.
  if (close(file) != 0 && cause == 0) cause = errno;
  if (cause == 0) return true;
  problem = Unwritable(path, cause);
  return false;
}

}  // namespace sharelock::check
