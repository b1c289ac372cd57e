/*
 * Runs a program as a child through posix_spawn, with its standard output and error going to pipes
 * and its standard input fed from a string or opened on /dev/null. Run builds the merged
 * environment and the argv and envp pointer arrays, spawns, writes all of the input and closes
 * that pipe, and only then polls the two output pipes until both reach end of file. While reading,
 * it keeps both streams in one arrival-ordered text and sends each SignalStep's signal once its
 * text shows up past the previous match. RunProcess and RunProcessWithSignals only pick Run's
 * arguments, and Lines splits captured text.
 */
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char **environ;

namespace kvnisp::testing {
namespace {

// Each parent entry is split at its first '=', so "A=b=c" gives key "A" and value "b=c", and
// entries without '=' are dropped. Keys from extra replace the parent's. Because a std::map is
// used, the result comes out sorted by key.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string> &extra) {
  std::map<std::string, std::string> merged;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto &[key, value] : extra) merged[key] = value;
  std::vector<std::string> result;
  for (const auto &[key, value] : merged) result.push_back(key + "=" + value);
  return result;
}

// The pointers point into the strings of words, so words must stay alive and unchanged while the
// pointers are in use. The final nullptr ends the list, as posix_spawn expects for argv and envp.
std::vector<char *> Pointers(std::vector<std::string> &words) {
  std::vector<char *> pointers;
  for (std::string &word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

namespace {

ProcessResult Run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &environment,
                  const std::string *input, const std::vector<SignalStep> &steps) {
  ProcessResult result;
  int outPipe[2], errPipe[2], inPipe[2];
  // With O_CLOEXEC the child keeps only the ends that the file actions dup2 onto 0, 1 and 2. If
  // any pipe fails, the default result is returned: exitStatus -1 and no text.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (input != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  } else {
    // Without input the child reads /dev/null and sees end of file at once, instead of sharing the
    // parent's standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }

  // The arguments are copied because Pointers needs strings it can take writable data() pointers
  // into.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(environment);
  std::vector<char *> argPointers = Pointers(args);
  std::vector<char *> envPointers = Pointers(env);
  pid_t child = -1;
  // posix_spawn does no PATH search, so argv[0] must be a path to the program, and argv must not
  // be empty.
  int spawned = posix_spawn(&child, args[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends are closed so that reads reach end of file once the
  // child exits; while one stayed open, the poll loop would never end.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (input != nullptr) {
    size_t written = 0;
    // Partial writes are continued from where they stopped; any failed or zero write stops feeding
    // input.
    while (written < input->size()) {
      ssize_t n = write(inPipe[1], input->data() + written, input->size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
  }
  // Closing the write end gives the child end of file on its standard input.
  close(inPipe[1]);
  // On a failed spawn the reason is reported in err and exitStatus stays -1.
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(spawned);
    return result;
  }

  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open = 2;
  size_t nextStep = 0;
  // A step is matched only after the end of the previous match, so two steps both waiting for
  // "ready" need two occurrences of it. One read can fire several steps.
  std::string seen;   // both streams, in arrival order
  size_t searchFrom = 0;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are included so that a closed pipe is still read, returns 0 and gets
      // closed here.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        seen.append(buffer, static_cast<size_t>(n));
        while (nextStep < steps.size()) {
          size_t at = seen.find(steps[nextStep].after, searchFrom);
          if (at == std::string::npos) break;
          kill(child, steps[nextStep].signal);
          searchFrom = at + steps[nextStep].after.size();
          ++nextStep;
        }
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // waitpid is retried on EINTR, so the child is always reaped once both pipes have closed.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv, const std::map<std::string, std::string> &environment,
                         const std::string *input) {
  return Run(argv, environment, input, {});
}

ProcessResult RunProcessWithSignals(const std::vector<std::string> &argv, const std::vector<SignalStep> &steps) {
  return Run(argv, {}, nullptr, steps);
}

// getline drops each '\n' and leaves any '\r'. "a\n\nb\n" gives "a", "" and "b", with no empty
// line for the final newline.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

}  // namespace kvnisp::testing
