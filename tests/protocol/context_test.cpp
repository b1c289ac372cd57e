// The context's helpers: result check and progress.
#include <gtest/gtest.h>

#include <array>

#include "protocol/isp_context.h"

namespace kvn::test {
namespace {

using protocol::CommandResult;
using protocol::IspContext;

// CommandOk is the only passing result. Each failing result in the list is streamed as its number,
// so a failure shows which one passed. The last two checks pin the enum's numeric values:
// CommandOk is 5 and WriteFailed is 0.
TEST(CheckCommandResult, OnlyCommandOkPasses) {
  EXPECT_TRUE(IspContext::CheckCommandResult(CommandResult::CommandOk));
  for (CommandResult r : {CommandResult::WriteFailed, CommandResult::ReadFailed,
                          CommandResult::HeaderMismatch, CommandResult::SequenceMismatch,
                          CommandResult::ResponseMismatch}) {
    EXPECT_FALSE(IspContext::CheckCommandResult(r)) << static_cast<int>(r);
  }
  EXPECT_EQ(static_cast<int>(CommandResult::CommandOk), 5);
  EXPECT_EQ(static_cast<int>(CommandResult::WriteFailed), 0);
}

// ReportProgress clamps into 0..100, so 250 is stored as 100 and -1 as 0. In-range values such as
// 42 are kept as given and read back through load().
TEST(ReportProgress, StoresThePercentageWithinZeroToHundred) {
  IspContext context;
  context.ReportProgress(42);
  EXPECT_EQ(context.progress.load(), 42);
  context.ReportProgress(100);
  EXPECT_EQ(context.progress.load(), 100);
  context.ReportProgress(250);
  EXPECT_EQ(context.progress.load(), 100);
  context.ReportProgress(-1);
  EXPECT_EQ(context.progress.load(), 0);
}

}  // namespace
}  // namespace kvn::test
