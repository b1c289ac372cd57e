/*
 * Sends each kind of subcommand text to its stream under the console mutex, so lines from several
 * threads do not interleave. Errors, warnings and verbose steps go to standard error with the
 * "kvnisp COMMAND:" prefix, results go to standard output unless --json is on, and info lines
 * follow HumanStream unless --quiet. Json writes the single JSON object whatever the flags.
 */
#include "command_output.h"

#include "console.h"

namespace kvnisp {

CommandOutput::CommandOutput(std::string command, bool json, bool quiet)
    : command_(std::move(command)), json_(json), quiet_(quiet) {}

// Standard output is flushed before writing to standard error, so on a shared terminal earlier
// results appear before the error.
void CommandOutput::Error(const std::string &message) const {
  std::lock_guard lock(console::Mutex());
  console::CloseOpenLine();
  std::fflush(stdout);
  std::fprintf(stderr, "kvnisp %s: %s\n", command_.c_str(), message.c_str());
  std::fflush(stderr);
}

void CommandOutput::Warning(const std::string &message) const { Error("warning: " + message); }

// Same format as Error, but printed only when SetVerbose(true) was called.
void CommandOutput::Step(const std::string &line) const {
  if (!verbose_) return;
  std::lock_guard lock(console::Mutex());
  console::CloseOpenLine();
  std::fflush(stdout);
  std::fprintf(stderr, "kvnisp %s: %s\n", command_.c_str(), line.c_str());
  std::fflush(stderr);
}

void CommandOutput::Info(const std::string &line) const {
  if (quiet_) return;
  std::lock_guard lock(console::Mutex());
  console::CloseOpenLine();
  std::FILE *stream = HumanStream();
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
}

void CommandOutput::Result(const std::string &line) const {
  if (json_) return;
  std::lock_guard lock(console::Mutex());
  console::CloseOpenLine();
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Prints whether or not json_ is set, so callers decide; RunList calls it only when out.json() is
// true.
void CommandOutput::Json(const JsonObject &object) const {
  std::lock_guard lock(console::Mutex());
  std::fprintf(stdout, "%s\n", object.Text().c_str());
  std::fflush(stdout);
}

}  // namespace kvnisp
