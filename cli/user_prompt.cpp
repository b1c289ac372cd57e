/*
 * Answers the library's messages and yes/no questions on the console. InstallUserPrompt stores the
 * policy and streams in atomics and installs HandleUserMessage. That handler prints each message
 * under the console mutex, first closing any open progress line. For a question it answers by
 * policy: Yes for --yes, a line read from the input on a terminal, otherwise No. AskYes asks
 * kvnisp's own questions the same way, and ChooseQuestionPolicy derives the policy from --yes and
 * the input stream.
 */
#include "user_prompt.h"

#include "console.h"
#include "kvn_isp.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace kvnisp {
namespace {

std::atomic<QuestionPolicy> policyInUse{QuestionPolicy::kAnswerNo};
std::atomic<std::FILE *> inputInUse{nullptr};
std::atomic<std::FILE *> outputInUse{nullptr};

const char *OrEmpty(const char *text) { return text == nullptr ? "" : text; }

void WriteMessage(std::FILE *out, const char *text, const char *caption) {
  if (*OrEmpty(caption) != '\0') {
    std::fprintf(out, "kvnisp: %s: %s\n", caption, OrEmpty(text));
  } else {
    std::fprintf(out, "kvnisp: %s\n", OrEmpty(text));
  }
}

// Reads one answer line; true for y/yes in any letter case. End of input
// or anything else is No.
bool ReadYes(std::FILE *in) {
  char line[64];
  if (std::fgets(line, sizeof line, in) == nullptr) return false;
  // With no newline in the buffer, the line was longer than 63 characters, or input ended without
  // one.
  if (std::strchr(line, '\n') == nullptr) {
    // Drop the rest of an over-long line so it is not read as a later answer.
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
    }
  }
  char *word = line;
  while (std::isspace(static_cast<unsigned char>(*word))) ++word;
  // Only the first word counts, so "yes please" is Yes and " Y" is Yes.
  size_t length = std::strcspn(word, " \t\r\n");
  word[length] = '\0';
  for (char *p = word; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return std::strcmp(word, "y") == 0 || std::strcmp(word, "yes") == 0;
}

bool Answer(std::FILE *out) {
  switch (policyInUse.load()) {
    case QuestionPolicy::kAssumeYes:
      std::fputs("kvnisp: answered Yes (--yes)\n", out);
      return true;
    case QuestionPolicy::kAskTerminal: {
      std::FILE *in = inputInUse.load();
      std::fputs("Answer yes or no [y/N]: ", out);
      std::fflush(out);
      // A missing input stream counts as No without reading.
      bool yes = in != nullptr && ReadYes(in);
      std::fprintf(out, "kvnisp: answered %s\n", yes ? "Yes" : "No");
      return yes;
    }
    case QuestionPolicy::kAnswerNo:
      break;
  }
  // kAnswerNo breaks out of the switch to reach this No.
  std::fputs("kvnisp: answered No (no terminal to ask; --yes answers Yes)\n", out);
  return false;
}

}  // namespace

bool AskYes(const std::string &question, std::FILE *in, std::FILE *out) {
  std::lock_guard lock(console::Mutex());
  console::CloseOpenLine();
  std::fprintf(out, "%s [y/N]: ", question.c_str());
  std::fflush(out);
  bool yes = in != nullptr && ReadYes(in);
  std::fprintf(out, "kvnisp: answered %s\n", yes ? "Yes" : "No");
  std::fflush(out);
  return yes;
}

int HandleUserMessage(const char *text, const char *caption, int askYesNo) {
  std::FILE *out = outputInUse.load();
  // Messages go to stderr until InstallUserPrompt names an output.
  if (out == nullptr) out = stderr;
  std::lock_guard lock(console::Mutex());
  console::CloseOpenLine();
  WriteMessage(out, text, caption);
  int result = 0;
  if (askYesNo != 0) {
    // The library receives 1 for Yes and 0 for No, and 0 when nothing was asked.
    result = Answer(out) ? 1 : 0;
  }
  std::fflush(out);
  return result;
}

void InstallUserPrompt(QuestionPolicy policy, PromptStreams streams) {
  policyInUse.store(policy);
  inputInUse.store(streams.input);
  outputInUse.store(streams.output);
  KvnISP_SetMessageHandler(&HandleUserMessage);
}

QuestionPolicy ChooseQuestionPolicy(bool assumeYes, std::FILE *input) {
  if (assumeYes) return QuestionPolicy::kAssumeYes;
  // A terminal is asked only when --yes is not given; any other input answers No.
  if (console::IsTerminal(input)) return QuestionPolicy::kAskTerminal;
  return QuestionPolicy::kAnswerNo;
}

}  // namespace kvnisp
