/*
 * Upgrades several products in parallel, one child process per product, each a re-run of this
 * executable with --gang-member and the product's library name and ids. A child reports on stdout
 * through @progress and @result lines, and its stderr is relayed as messages. RunGang polls all
 * pipes, parses each whole line, updates the GangView rows, and ends when every pipe has closed. A
 * second Ctrl-C or SIGTERM sends SIGTERM to the children that have no result yet. The children are
 * reaped afterwards, and any child whose result never arrived gets one that says how it ended.
 */
#include "gang.h"

#include "console.h"
#include "exit_status.h"
#include "interrupt.h"
#include "progress_view.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

// Each child receives the parent's environment through posix_spawn.
extern char **environ;

namespace kvnisp {
namespace {

constexpr int kPollMs = 100;
// A line from a child longer than this is cut; the protocol's are short.
constexpr size_t kMaxChildLine = 4096;

// One spawned process and what was read from it. Its fds are -1 once closed, and result comes from
// a parsed @result line or from a failed spawn.
struct Child {
  Product product;
  std::string label;
  pid_t pid = -1;
  int outFd = -1;   // its standard output: the protocol
  int errFd = -1;   // its standard error: messages
  std::string outPending, errPending;
  std::optional<ProductResult> result;
  int waitStatus = 0;
  bool exited = false;
  GangProgress progress;
  bool hasProgress = false;
  bool terminated = false;
};

// The rows shown while the children run: one line per product redrawn in
// place on a terminal, plain lines at each tenth otherwise, or nothing.
class GangView {
 public:
  // On a terminal one row per child is printed up front, so Update and Message can later move the
  // cursor over exactly that many lines. The bar width leaves room for the widest label, so every
  // row fits.
  GangView(std::vector<Child> &children, const CommandOutput &out) : children_(children) {
    stream_ = out.HumanStream();
    quiet_ = out.quiet();
    terminal_ = !quiet_ && console::IsTerminal(stream_);
    size_t widestLabel = 0;
    for (const Child &child : children_) widestLabel = std::max(widestLabel, LabelPrefix(child.label).size());
    const int columns = terminal_ ? TerminalColumns(stream_) : 0;
    barWidth_ = BarWidthForColumns(columns > 0 ? columns - static_cast<int>(widestLabel) : 0);
    // Without a terminal each child gets its own plain-line view, indexed like children_.
    if (!terminal_ && !quiet_) {
      for (const Child &child : children_) plain_.push_back(MakePlainLines(stream_, child.label));
    }
    if (terminal_) {
      std::lock_guard lock(console::Mutex());
      for (const Child &child : children_) std::fprintf(stream_, "%s\n", Row(child).c_str());
      std::fflush(stream_);
    }
  }

  // Off a terminal only progress is passed on, to that child's plain view; results do not print
  // here.
  void Update(size_t index) {
    const Child &child = children_[index];
    if (quiet_) return;
    if (!terminal_) {
      if (child.hasProgress) {
        plain_[index]->Show(child.progress.phase == "erase" ? Phase::kErase : Phase::kProgram, child.progress.percent,
                            child.progress.seconds);
      }
      return;
    }
    std::lock_guard lock(console::Mutex());
    // With 3 rows and index 0, up is 3: the cursor climbs from below the last row to the first,
    // rewrites it, clears the rest of the line and goes back down.
    const int up = static_cast<int>(children_.size() - index);
    std::fprintf(stream_, "\x1b[%dA\r%s\x1b[K\x1b[%dB\r", up, Row(child).c_str(), up);
    std::fflush(stream_);
  }

  // A message above the rows; the rows are drawn again below it.
  void Message(const std::string &line) {
    // On a terminal the message overwrites the first row and all rows are printed again below it,
    // so the block moves one line down. Otherwise stdout is flushed first, so earlier stdout text
    // comes out before the message.
    std::lock_guard lock(console::Mutex());
    if (!terminal_) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
      return;
    }
    std::fprintf(stream_, "\x1b[%zuA\r%s\x1b[K\n", children_.size(), line.c_str());
    for (const Child &child : children_) std::fprintf(stream_, "%s\x1b[K\n", Row(child).c_str());
    std::fflush(stream_);
  }

 private:
  // A child with a result shows only done or not upgraded; before any progress line it shows
  // "starting".
  std::string Row(const Child &child) const {
    if (child.result) {
      return child.label + ": " + (child.result->status == kExitSuccess ? "done" : "not upgraded, see below");
    }
    if (!child.hasProgress) return child.label + ": starting";
    Phase phase = child.progress.phase == "erase" ? Phase::kErase : Phase::kProgram;
    return LabelPrefix(child.label) + FormatBarLine(phase, child.progress.percent, child.progress.seconds, barWidth_);
  }

  std::vector<Child> &children_;
  std::FILE *stream_ = stdout;
  bool quiet_ = false;
  bool terminal_ = false;
  int barWidth_ = 30;
  std::vector<std::unique_ptr<ProgressView>> plain_;
};

// Four lowercase hex digits, e.g. 0x1209 gives "1209", as the child's --vid and --pid take them.
std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// Both pipes are close-on-exec, so only the dup2 copies on fds 1 and 2 reach the child, and stdin
// is /dev/null. The child gets a process group of its own, so a terminal Ctrl-C is not delivered
// to it directly. The parent closes the write ends at once, so the read ends see end-of-file when
// the child exits.
bool Spawn(Child &child, const std::vector<std::string> &args, std::string &error) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char *> argv;
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  // /proc/self/exe re-runs this same executable, whatever name it was started under.
  int spawned = posix_spawn(&child.pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    error = std::strerror(spawned);
    close(out[0]);
    close(err[0]);
    return false;
  }
  child.outFd = out[0];
  child.errFd = err[0];
  return true;
}

// Splits what arrived into whole lines; the rest waits for more.
template <typename OnLine>
void TakeLines(std::string &pending, const char *data, size_t size, OnLine onLine) {
  pending.append(data, size);
  size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    onLine(pending.substr(0, std::min(end, kMaxChildLine)));
    pending.erase(0, end + 1);
  }
  if (pending.size() > kMaxChildLine) {
    onLine(pending.substr(0, kMaxChildLine));
    pending.clear();
  }
}

// Reads what one pipe has; false at its end.
template <typename OnLine>
bool Drain(int &fd, std::string &pending, OnLine onLine) {
  char buffer[4096];
  // EINTR and EAGAIN count as nothing read yet. End-of-file or any other error delivers the
  // unfinished line, closes the pipe and sets fd to -1, so RunGang stops polling it.
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    if (!pending.empty()) onLine(pending);
    pending.clear();
    close(fd);
    fd = -1;
    return false;
  }
  TakeLines(pending, buffer, static_cast<size_t>(n), onLine);
  return true;
}

// The child's wait status names how it ended, e.g. "exited with status 1" or "was killed by signal
// 15".
ProductResult WithoutResult(const Child &child) {
  std::string how = WIFEXITED(child.waitStatus) ? "exited with status " + std::to_string(WEXITSTATUS(child.waitStatus))
                    : WIFSIGNALED(child.waitStatus) ? "was killed by signal " + std::to_string(WTERMSIG(child.waitStatus))
                                                    : "ended";
  ProductResult result = NotStarted(child.product, kExitOtherFailure,
                                    "the process for this product " + how + " without a result");
  return result;
}

}  // namespace

// Format: "@result <status> <code|-> <seconds|-> <started> <abandoned>", a tab, then the message
// with its newlines turned into spaces, so one result stays one protocol line for
// ParseGangResultLine.
std::string GangResultLine(const ProductResult &result) {
  char head[160];
  std::snprintf(head, sizeof head, "@result %d %s %s %d %d\t", result.status,
                result.errorCode ? std::to_string(*result.errorCode).c_str() : "-",
                result.duration ? std::to_string(*result.duration).c_str() : "-", result.started ? 1 : 0,
                result.abandoned ? 1 : 0);
  std::string message = result.message;
  for (char &c : message) {
    if (c == '\n') c = ' ';
  }
  return head + message;
}

// The fields before the tab are split on whitespace. The status must be 0..255 and the code
// 0..65535, and !(value >= 0) refuses a negative or NaN duration. Everything after the tab, tabs
// included, is the message.
bool ParseGangResultLine(const std::string &line, ProductResult &result) {
  if (line.rfind("@result ", 0) != 0) return false;
  size_t tab = line.find('\t');
  std::istringstream fields(line.substr(8, tab == std::string::npos ? std::string::npos : tab - 8));
  std::string status, code, seconds;
  int started = 0, abandoned = 0;
  if (!(fields >> status >> code >> seconds >> started >> abandoned)) return false;
  char *end = nullptr;
  long statusValue = std::strtol(status.c_str(), &end, 10);
  if (*end != '\0' || statusValue < 0 || statusValue > 255) return false;
  result.status = static_cast<int>(statusValue);
  result.errorCode.reset();
  if (code != "-") {
    long value = std::strtol(code.c_str(), &end, 10);
    if (*end != '\0' || value < 0 || value > 0xFFFF) return false;
    result.errorCode = static_cast<uint16_t>(value);
  }
  result.duration.reset();
  if (seconds != "-") {
    double value = std::strtod(seconds.c_str(), &end);
    if (*end != '\0' || !(value >= 0)) return false;
    result.duration = value;
  }
  result.started = started != 0;
  result.abandoned = abandoned != 0;
  result.message = tab == std::string::npos ? std::string() : line.substr(tab + 1);
  return true;
}

// E.g. "@progress erase 40 1.5" gives erase at 40 percent after 1.5 s. Other phases, or a percent
// outside 0..100, are refused, and text after the fourth field is ignored.
std::optional<GangProgress> ParseGangProgressLine(const std::string &line) {
  std::istringstream fields(line);
  std::string tag;
  GangProgress progress;
  if (!(fields >> tag >> progress.phase >> progress.percent >> progress.seconds) || tag != "@progress") {
    return std::nullopt;
  }
  if (progress.phase != "erase" && progress.phase != "program") return std::nullopt;
  if (progress.percent < 0 || progress.percent > 100) return std::nullopt;
  return progress;
}

std::vector<ProductResult> RunGang(const std::vector<Product> &products, const std::vector<std::string> &sharedArgs,
                                   const CommandOutput &out) {
  // A child that cannot be spawned gets its result at once and has no fds, so the poll loop never
  // sees it.
  std::vector<Child> children(products.size());
  for (size_t i = 0; i < products.size(); ++i) {
    Child &child = children[i];
    child.product = products[i];
    child.label = ProductLabel(products[i]);
    // The per-product arguments come first and the run's shared ones are appended after them.
    std::vector<std::string> args = {"kvnisp", "flash", "--gang-member", "--gang-number",
                                     std::to_string(products[i].number), "--device", products[i].libraryName,
                                     "--vid", Hex(products[i].ids.vendorId), "--pid", Hex(products[i].ids.productId)};
    args.insert(args.end(), sharedArgs.begin(), sharedArgs.end());
    std::string error;
    out.Step(child.label + ": starting its own process");
    if (!Spawn(child, args, error)) {
      child.result = NotStarted(child.product, kExitOtherFailure, "cannot start a process for it: " + error);
      child.exited = true;
    }
  }
  GangView view(children, out);
  bool interruptExplained = false;
  bool childrenTerminated = false;

  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::pair<size_t, bool>> owners;   // child, is stdout
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].outFd >= 0) {
        fds.push_back({children[i].outFd, POLLIN, 0});
        owners.push_back({i, true});
      }
      if (children[i].errFd >= 0) {
        fds.push_back({children[i].errFd, POLLIN, 0});
        owners.push_back({i, false});
      }
    }
    // The loop ends only when every stdout and stderr pipe has closed, not when results arrive, so
    // a child is read until it exits.
    if (fds.empty()) break;
    // The timeout lets the interrupt state be checked every 100 ms even when no child writes.
    poll(fds.data(), fds.size(), kPollMs);
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      const size_t index = owners[k].first;
      Child &child = children[index];
      if (owners[k].second) {
        Drain(child.outFd, child.outPending, [&](const std::string &line) {
          ProductResult result;
          result.product = child.product;
          if (ParseGangResultLine(line, result)) {
            child.result = result;
          } else if (auto progress = ParseGangProgressLine(line)) {
            child.progress = *progress;
            child.hasProgress = true;
          } else {
            // A line that is neither a result nor progress is dropped without a redraw.
            return;
          }
          view.Update(index);
        });
      } else {
        Drain(child.errFd, child.errPending, [&](const std::string &line) { view.Message(child.label + ": " + line); });
      }
    }
    // SIGTERM goes out once, and only to children that have not reported a result.
    const bool abandon = TerminateRequested() || InterruptCount() >= 2;
    if (abandon && !childrenTerminated) {
      childrenTerminated = true;
      for (Child &child : children) {
        if (child.pid > 0 && !child.result) {
          kill(child.pid, SIGTERM);
          child.terminated = true;
        }
      }
    } else if (InterruptCount() == 1 && !interruptExplained) {
      interruptExplained = true;
      view.Message(FirstInterruptMessage("the products"));
    }
  }

  std::vector<ProductResult> results;
  for (Child &child : children) {
    if (child.pid > 0) {
      // Every spawned child is waited for, retrying on EINTR, so waitStatus is filled before
      // WithoutResult reads it.
      while (waitpid(child.pid, &child.waitStatus, 0) < 0 && errno == EINTR) {
      }
    }
    results.push_back(child.result ? *child.result : WithoutResult(child));
    // The product always comes from the parent's own list, whichever way the result was made.
    results.back().product = child.product;
  }
  return results;
}

}  // namespace kvnisp
