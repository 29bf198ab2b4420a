/*
 * Starts a program with its output on pipes, collects what it writes and reaps it. StartProgram
 * returns while the program runs; FinishProgram then reads the pipes to their end and waits for
 * the exit, and RunProgram does both in turn. NothingLeft waits until the calling process has no
 * children.
 */
#include "tests/support/common/program_run.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace sharelock::test_support {

RunningProgram StartProgram(const std::vector<std::string>& command, int errorTo) {
  int out[2];
  int err[2] = {-1, -1};
  if (pipe(out) != 0 || (errorTo < 0 && pipe(err) != 0)) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(errorTo >= 0 ? errorTo : err[1], STDERR_FILENO);
    // Closes the pipes' original descriptors and whatever else was inherited from 3 up; the copies
    // on standard output and error stay.
    close_range(3, ~0U, 0);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file.
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  return {pid, out[0], err[0]};
}

ProgramRun FinishProgram(RunningProgram& program) {
  ProgramRun run;
  pollfd pipes[] = {{program.Out, POLLIN, 0}, {program.Err, POLLIN, 0}};
  std::string* into[] = {&run.Out, &run.Err};
  int open = program.Err >= 0 ? 2 : 1;
  // Both pipes are drained together, since a program blocked on one full pipe would never end the
  // other. A finished pipe gets descriptor -1, which poll skips.
  while (open > 0) {
    if (poll(pipes, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(pipes[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(pipes[i].fd);
        pipes[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (waitpid(program.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
  program = {};
  return run;
}

ProgramRun RunProgram(const std::vector<std::string>& command) {
  RunningProgram program = StartProgram(command);
  return FinishProgram(program);
}

std::vector<std::string> AsOrdinaryUser(std::vector<std::string> command) {
  if (geteuid() == 0) {
    // The -- ends setpriv's own options, so that those of the command reach the command.
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  return command;
}

// 126 and 127: the shell's (and setpriv's) statuses for a program that
// could not be run or found.
bool CouldNotStart(const ProgramRun& run) { return run.ExitStatus == 126 || run.ExitStatus == 127; }

bool NothingLeft() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Reaps whichever child has ended, so its status is lost to a later wait; ECHILD means that
    // none is left.
    const pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended < 0 && errno == ECHILD) return true;
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace sharelock::test_support
