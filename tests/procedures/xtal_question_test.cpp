// The crystal-setting question: asked only when the crystal bits differ,
// answered through the user-message layer.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "chip_catalogue.h"
#include "image/image_buffer.h"
#include "platform/user_messages.h"
#include "procedures/common/xtal_question.h"

namespace kvn::test {
namespace {

using procedures::ConfirmXtalOption;

// Holds one call to the message handler, so a test can check the question's text, its caption and
// whether a Yes/No answer was asked for.
struct Question {
  std::string text;
  std::string caption;
  int askYesNo;
};
std::vector<Question> g_questions;
int g_answer = 0;

// Logs every question and returns g_answer, which each test sets before the call; in these tests 0
// makes ConfirmXtalOption return false and 1 makes it return true.
int RecordingHandler(const char *text, const char *caption, int askYesNo) {
  g_questions.push_back({text, caption, askYesNo});
  return g_answer;
}

// The recording handler is installed before each test and removed after it, so no later test
// answers through it.
class XtalQuestion : public ::testing::Test {
 protected:
  std::unique_ptr<ImageBuffer> image = std::make_unique<ImageBuffer>();
  protocol::IspContext context;
  catalogue::ChipLayout layout = catalogue::kChipLayouts[5];  // a row with crystal bits 0x30
  std::array<uint8_t, 8> device{};

  void SetUp() override {
    g_questions.clear();
    g_answer = 0;
    platform::SetMessageHandler(RecordingHandler);
    // ConfirmXtalOption finds the image byte it compares through context.imageData, so the context
    // must point at the buffer.
    context.imageData = image->bytes.data();
    layout.codeOptionWordAddress = 0x3FFC;  // image byte 0x7FF8 + 6
    layout.xtalMask = 0x30;
    image->bytes[2 * layout.codeOptionWordAddress + 6] = 0x25;  // crystal bits 0x20
  }
  void TearDown() override { platform::SetMessageHandler(nullptr); }
};

TEST_F(XtalQuestion, MatchingCrystalBitsAskNothing) {
  device[6] = 0xEF;  // bits outside the mask differ, the crystal bits (0x20) agree
  EXPECT_TRUE(ConfirmXtalOption(context, device, layout));
  EXPECT_TRUE(g_questions.empty());
  device[6] = 0x20;
  layout.xtalMask = 0xFF30;
  EXPECT_TRUE(ConfirmXtalOption(context, device, layout)) << "only the low byte masks";
  EXPECT_TRUE(g_questions.empty());
}

TEST_F(XtalQuestion, DifferentCrystalBitsAskAndFollowTheAnswer) {
  device[6] = 0x10;
  g_answer = 0;
  // Device 0x10 masked by 0x30 gives 0x10 against the image's 0x20, so both calls ask; the answer
  // alone decides the result, hence two records.
  EXPECT_FALSE(ConfirmXtalOption(context, device, layout));
  g_answer = 1;
  EXPECT_TRUE(ConfirmXtalOption(context, device, layout));
  ASSERT_EQ(g_questions.size(), 2u);
  EXPECT_EQ(g_questions[0].text,
            "X'tal setting in code option does not match!! Do you want to continue?");
  EXPECT_EQ(g_questions[0].caption, "Error");
  EXPECT_EQ(g_questions[0].askYesNo, 1);
}

TEST_F(XtalQuestion, AnImageByteOutsideTheImageIsNeverRead) {
  device[6] = 0x20;
  g_answer = 1;
  // The doubled word address lies past the image buffer, and the next one's doubled offset does
  // not fit in 32 bits; a null image pointer likewise gives no byte to compare, yet each of the
  // three calls still asks.
  layout.codeOptionWordAddress = 0x20000;  // byte 0x40006
  EXPECT_TRUE(ConfirmXtalOption(context, device, layout));
  layout.codeOptionWordAddress = 0xFFFFFFFFu;
  EXPECT_TRUE(ConfirmXtalOption(context, device, layout));
  layout.codeOptionWordAddress = 0x3FFC;
  context.imageData = nullptr;
  EXPECT_TRUE(ConfirmXtalOption(context, device, layout));
  EXPECT_EQ(g_questions.size(), 3u) << "without an image byte to compare, the user decides";
}

}  // namespace
}  // namespace kvn::test
