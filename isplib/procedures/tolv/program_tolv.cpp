// ProgramTolv: the program procedure of every Tolv chip.
#include "image/image_buffer.h"
#include "procedures/common/procedure_result.h"
#include "procedures/common/user_mode.h"
#include "procedures/common/working_catalogue.h"
#include "procedures/procedures.h"
#include "procedures/tolv/phases.h"
#include "procedures/tolv/security_words.h"
#include "protocol/command_frame.h"

namespace kvn::procedures {
namespace {

using protocol::IspContext;

// The layout's data phase and checksum must lie inside the image buffer.
bool ImageCoversLayout(const uint8_t *image, const catalogue::ChipLayout &layout) {
  // Widened to 64 bits so that blockCount×64 cannot wrap before the comparison; for example, 1024
  // blocks send 65536 bytes, which must not exceed kImageBytes.
  const uint64_t sent = uint64_t{layout.blockCount} * protocol::kLongFrameBytes;
  return image != nullptr && sent <= kImageBytes && layout.flashBytes <= kImageBytes;
}

bool CodeOptionDueAfterVerify(const TolvChipRules &rules, const IspContext &context) {
  // The chip rules choose when the code option is sent after verify: always, only while
  // codeOptionPending is set (GuardSecurityLevel sets it for a device not yet at the requested
  // level), or never.
  switch (rules.optionAfterVerify) {
    case OptionAfterVerify::Always: return true;
    case OptionAfterVerify::WhenPending: return context.codeOptionPending != 0;
    case OptionAfterVerify::Never: break;
  }
  return false;
}

bool WriteCodeOptionAfterVerify(const TolvChipRules &rules, IspContext &context) {
  if (!CodeOptionDueAfterVerify(rules, context)) return true;
  if (IspContext::CheckCommandResult(
          context.engine.SetEncryptionAlgorithm03Long(context.deviceCodeOption)))
    return true;
  return Fail(context, KVN_ISP_ERR_OPTION_WRITE);
}

}  // namespace

bool ProgramTolv(const JobParameters &job, IspContext &context) {
  context.imageData = job.imageData;
  const TolvChipRules *rules = FindTolvChipRules(job.chipIndex);
  if (rules == nullptr) return Fail(context, KVN_ISP_ERR_VARIANT);
  const catalogue::ChipLayout &layout = Working().Layout(job.chipIndex);
  // Nothing is erased when the image could not be sent in full.
  if (!ImageCoversLayout(job.imageData, layout)) return Fail(context, KVN_ISP_ERR_DATA_WRITE);

  // Bytes 0-1 keep the device's code option word.
  PutSecurityWord(context.deviceCodeOption, SecurityWord(rules->securityColumn, job.securityLevel));

  // The phases stop at the first failure, each having stored its own error; chips without an erase
  // phase go straight to sending the image.
  if (rules->hasErasePhase && !EraseTolvFlash(job, *rules, layout, context)) return false;
  if (!SendTolvImage(job, *rules, layout, context)) return false;
  if (!VerifyTolvFlash(job, layout, context)) return false;
  // The code option, carrying the security word set above, is written only once the flash has
  // verified.
  if (!WriteCodeOptionAfterVerify(*rules, context)) return false;
  // Reached only when every phase has succeeded; its result becomes the procedure's result.
  return ReturnToUserMode(context);
}

}  // namespace kvn::procedures
