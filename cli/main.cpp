// kvnisp: command-line host of the ISP library.
#include "commands.h"
#include "exit_status.h"
#include "help_texts.h"
#include "library_version.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef KVNISP_VERSION
// A build that does not define KVNISP_VERSION reports the version "0".
#define KVNISP_VERSION "0"
#endif

namespace {

struct Subcommand {
  const char *name;
  // Receives the words after the command name and returns the process exit status.
  int (*run)(std::span<const std::string>);
};

constexpr Subcommand kSubcommands[] = {
    {"chips", &kvnisp::RunChips},
    {"checksum", &kvnisp::RunChecksum},
    {"list", &kvnisp::RunList},
    {"flash", &kvnisp::RunFlash},
};

// Matches the name exactly and case-sensitively against the table, and returns nullptr for an
// unknown name.
const Subcommand *FindSubcommand(const std::string &name) {
  for (const Subcommand &sub : kSubcommands) {
    if (name == sub.name) return &sub;
  }
  return nullptr;
}

int PrintVersion() {
  kvnisp::LibraryVersion library = kvnisp::LoadedLibraryVersion();
  std::printf("kvnisp %s\nlibKvnHidLib %s (%s)\n", KVNISP_VERSION,
              library.version.empty() ? "(version unknown)" : library.version.c_str(),
              library.path.empty() ? "path unknown" : library.path.c_str());
  return kvnisp::kExitSuccess;
}

// The order of the checks matters: "help NAME" is taken before a bare "help", and options are
// recognised only as the first word, so "kvnisp flash --version" goes to flash.
int Dispatch(const std::vector<std::string> &words) {
  if (words.empty()) {
    std::fputs(kvnisp::MainHelp().c_str(), stderr);
    return kvnisp::kExitUsage;
  }
  const std::string &first = words.front();
  if (first == "help" && words.size() > 1) {
    // "kvnisp help flash" is "kvnisp flash --help".
    const Subcommand *sub = FindSubcommand(words[1]);
    if (sub == nullptr) {
      std::fprintf(stderr, "kvnisp: no command '%s'\n%s\n", words[1].c_str(), kvnisp::TryHelpLine("").c_str());
      return kvnisp::kExitUsage;
    }
    const std::vector<std::string> help = {"--help"};
    // The command sees only "--help", so any further words after "help NAME" are ignored.
    return sub->run(help);
  }
  if (first == "-h" || first == "--help" || first == "help") {
    std::fputs(kvnisp::MainHelp().c_str(), stdout);
    return kvnisp::kExitSuccess;
  }
  if (first == "--version" || first == "-V") return PrintVersion();
  // The command receives the words after its name. The span points into words, which outlives the
  // call.
  if (const Subcommand *sub = FindSubcommand(first)) return sub->run(std::span(words).subspan(1));
  std::fprintf(stderr, "kvnisp: unknown command '%s'\n%s\n", first.c_str(), kvnisp::TryHelpLine("").c_str());
  return kvnisp::kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  // argv[0] is dropped, so words holds only the user's arguments.
  std::vector<std::string> words(argv + 1, argv + argc);
  int status = Dispatch(words);
  // The _exit below does not flush stdio buffers, so all output is flushed here first.
  std::fflush(nullptr);
  // After an interruption the library's job thread may still be running; do
  // not tear down the library's state under it.
  if (status == kvnisp::kExitInterrupted || status == kvnisp::kExitTerminated) _exit(status);
  return status;
}
