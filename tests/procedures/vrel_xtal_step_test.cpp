// The crystal question of ProgramVrelWithXtalCheck, against a scripted boot
// loader: it comes after the password and before anything is erased, a No
// (or no handler) ends the job with 43, and a code option that cannot be
// read is never compared.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "chip_catalogue.h"
#include "image/image_buffer.h"
#include "job_parameters.h"
#include "kvn_isp.h"
#include "platform/user_messages.h"
#include "procedures/procedures.h"
#include "protocol/isp_context.h"
#include "../protocol/scripted_transport.h"

namespace kvn::test {
namespace {

int g_questions = 0;
int g_answer = 0;
int CountingHandler(const char *, const char *, int askYesNo) {
  g_questions += askYesNo;
  return g_answer;
}

struct XtalCase {
  const char *name;
  bool optionReadable;
  uint8_t deviceByte6;             // the image's crystal bits are 0x20 (mask 0x30)
  std::optional<int> answer;       // none: no handler installed
  int questions;
  int32_t code;                    // 16: the run went on to Set Encryption, whose answer is missing
};

TEST(VrelXtalStep, AskedAfterThePasswordAndBeforeTheErase) {
  const XtalCase cases[] = {
      {"CrystalBitsMatch", true, 0x2F, 0, 0, KVN_ISP_ERR_ENCRYPTION},
      {"AnsweredYes", true, 0x10, 1, 1, KVN_ISP_ERR_ENCRYPTION},
      {"AnsweredNo", true, 0x10, 0, 1, KVN_ISP_ERR_XTAL_CANCELLED},
      {"NoHandler", true, 0x10, std::nullopt, 0, KVN_ISP_ERR_XTAL_CANCELLED},
      {"CodeOptionUnreadable", false, 0x10, 0, 0, KVN_ISP_ERR_ENCRYPTION},
  };
  const int32_t record = *catalogue::LookupChipRow("Vrel-15");  // group 3, layout row 5
  const catalogue::ChipLayout &layout = catalogue::kChipLayouts[5];
  auto image = std::make_unique<ImageBuffer>();
  const std::array<uint8_t, 4> version{0x00, 0x04, 0x00, 0x00};
  std::copy(version.begin(), version.end(), image->bytes.begin() + 2 * layout.versionWordAddress);
  image->bytes[2 * layout.codeOptionWordAddress + 6] = 0x20;
  const uint8_t password[4] = {0x20, 0x46, 0x13, 0x79};

  for (const XtalCase &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport device;
    device.Answer(WithTail(Header(0x01, 0), {version[0], version[1], version[2], version[3]}));
    device.Answer(Ack(0x02));
    if (c.optionReadable) {
      device.Answer(WithTail(Header(0x09, 0), {0xA1, 0xA2, 0xFF, 0xFF}));
      device.Answer(WithTail(Header(0x09, 1), {0xFF, 0xFF, c.deviceByte6, 0xFF}));
    } else {
      device.FailRead();
    }
    protocol::IspContext context;
    context.engine.SetTransport(device);
    JobParameters job;
    job.chipIndex = record;
    job.imageData = image->bytes.data();
    job.password = password;
    g_questions = 0;
    g_answer = c.answer.value_or(0);
    platform::SetMessageHandler(c.answer ? CountingHandler : nullptr);

    procedures::ConnectVrel(job, context);
    platform::SetMessageHandler(nullptr);

    EXPECT_EQ(context.lastError.load(), c.code);
    EXPECT_EQ(g_questions, c.questions);
    const std::vector<Transfer> writes = device.Writes();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes[2].bytes[0], 0x02) << "the password comes first";
    const uint8_t last = writes.back().bytes[0];
    EXPECT_EQ(last, c.code == KVN_ISP_ERR_XTAL_CANCELLED ? 0x09 : 0x03) << "nothing after a No; never an erase";
  }
}

}  // namespace
}  // namespace kvn::test
