// The handler of the library's user messages.
#include "user_prompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kvnisp {
namespace {

// answers_ is a member because fmemopen reads straight from its buffer, which must outlive input_.
// Empty answers are read from /dev/null instead of a zero-size memory stream.
class Prompt : public ::testing::Test {
 protected:
  // output_ is closed before buffer_ is freed, because closing the memory stream updates buffer_
  // one last time.
  void TearDown() override {
    if (input_ != nullptr) std::fclose(input_);
    if (output_ != nullptr) std::fclose(output_);
    std::free(buffer_);
  }

  void Install(QuestionPolicy policy, const std::string &answers) {
    answers_ = answers;
    input_ = answers_.empty() ? std::fopen("/dev/null", "r") : fmemopen(answers_.data(), answers_.size(), "r");
    output_ = open_memstream(&buffer_, &size_);
    InstallUserPrompt(policy, {input_, output_});
  }

  // fflush brings buffer_ and size_ up to date with everything written so far.
  std::string Output() {
    std::fflush(output_);
    return std::string(buffer_, size_);
  }

  std::string answers_;
  std::FILE *input_ = nullptr;
  std::FILE *output_ = nullptr;
  char *buffer_ = nullptr;
  size_t size_ = 0;
};

TEST_F(Prompt, NoticeIsOneLineWithItsCaptionAndAnswersNothing) {
  Install(QuestionPolicy::kAskTerminal, "y\n");
  // A message of kind 0 is only printed and returns 0; it does not consume the "y\n" waiting on
  // input. An empty caption drops the caption and its colon.
  EXPECT_EQ(HandleUserMessage("bad checksum in line 3", "Intel HEX", 0), 0);
  EXPECT_EQ(HandleUserMessage("plain", "", 0), 0);
  EXPECT_EQ(Output(), "kvnisp: Intel HEX: bad checksum in line 3\nkvnisp: plain\n");
}

TEST_F(Prompt, AssumeYesAnswersYesWithoutReading) {
  Install(QuestionPolicy::kAssumeYes, "n\n");
  EXPECT_EQ(HandleUserMessage("Change the crystal setting?", "Question", 1), 1);
  EXPECT_NE(Output().find("answered Yes (--yes)"), std::string::npos);
}

TEST_F(Prompt, TerminalAnswersAreReadLineByLine) {
  // "  YES " counts as yes, so surrounding spaces and letter case are ignored. "yesterday" is no,
  // so the whole word must match. Once input runs out the answer is no.
  Install(QuestionPolicy::kAskTerminal, "  YES \nn\nyesterday\ny\n");
  EXPECT_EQ(HandleUserMessage("q1", "Q", 1), 1);
  EXPECT_EQ(HandleUserMessage("q2", "Q", 1), 0);
  EXPECT_EQ(HandleUserMessage("q3", "Q", 1), 0);
  EXPECT_EQ(HandleUserMessage("q4", "Q", 1), 1);
  EXPECT_EQ(HandleUserMessage("q5", "Q", 1), 0);   // end of input
  EXPECT_NE(Output().find("[y/N]"), std::string::npos);
}

TEST_F(Prompt, OverlongAnswerLineIsOneAnswer) {
  // The 202-character line is taken as one answer, yes, and its tail is not read as the second
  // answer; the second question then reads "y".
  Install(QuestionPolicy::kAskTerminal, "y" + std::string(200, ' ') + "x\ny\n");
  EXPECT_EQ(HandleUserMessage("q1", "Q", 1), 1);
  EXPECT_EQ(HandleUserMessage("q2", "Q", 1), 1);
}

TEST_F(Prompt, WithoutTerminalTheAnswerIsNo) {
  Install(QuestionPolicy::kAnswerNo, "y\n");
  EXPECT_EQ(HandleUserMessage("q", "Q", 1), 0);
  EXPECT_NE(Output().find("answered No"), std::string::npos);
}

// The yes flag wins whatever the stream is. A stream that is not a terminal, or no stream at all,
// gives no.
TEST(ChooseQuestionPolicy, YesWinsThenTerminalThenNo) {
  std::FILE *notTerminal = std::fopen("/dev/null", "r");
  ASSERT_NE(notTerminal, nullptr);
  EXPECT_EQ(ChooseQuestionPolicy(true, notTerminal), QuestionPolicy::kAssumeYes);
  EXPECT_EQ(ChooseQuestionPolicy(false, notTerminal), QuestionPolicy::kAnswerNo);
  EXPECT_EQ(ChooseQuestionPolicy(false, nullptr), QuestionPolicy::kAnswerNo);
  std::fclose(notTerminal);
}

}  // namespace
}  // namespace kvnisp
