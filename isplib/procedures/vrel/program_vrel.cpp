/*
 * Checks a member's row and the image against the chip's layout, then runs the skeleton's steps in
 * a fixed order, each ending the run on failure. ProgramVrel looks up the row and the layout,
 * refuses an image too short for that layout before anything is sent, and hands job, context and
 * layout to RunSkeleton as one VrelRun.
 */
#include "procedures/vrel/program_vrel.h"

#include "image/image_buffer.h"
#include "procedures/common/procedure_result.h"
#include "procedures/common/user_mode.h"
#include "procedures/common/working_catalogue.h"
#include "procedures/vrel/phases.h"

namespace kvn::procedures::vrel {
namespace {

constexpr uint64_t kCodeOptionBytes = 8;

// Every image byte that the run sends, sums or rewrites lies inside the buffer.
bool ImageCoversLayout(const uint8_t *image, const catalogue::ChipLayout &layout, const DataPhase &data) {
  // With kShortDataReports (first byte 16, 8 bytes a report) and a blockCount of 100, dataEnd is
  // 16 + 800 = 816; the 64-bit sums keep a large blockCount from wrapping.
  const uint64_t dataEnd = uint64_t{data.firstImageByte} + uint64_t{layout.blockCount} * data.reportBytes;
  const uint64_t codeOptionEnd = 2ull * layout.codeOptionWordAddress + kCodeOptionBytes;
  return image != nullptr && dataEnd <= kImageBytes && layout.checksumBytes <= kImageBytes &&
         codeOptionEnd <= kImageBytes;
}

bool ErasesChip(const ErasePhase &erase, int32_t record) {
  // A row with kEveryRecord erases any chip; any other value erases only that catalogue record.
  return erase.runs && (erase.onlyForRecord == kEveryRecord || erase.onlyForRecord == record);
}

bool RunSkeleton(const VrelProgramMember &member, VrelRun &run) {
  if (!SendPassword(run)) return false;
  if (member.afterPassword != nullptr && !member.afterPassword(run)) return false;
  if (member.setsEncryption && !SetEncryption(run)) return false;
  if (ErasesChip(member.erase, run.job.chipIndex) && !EraseAndCheckBlank(run)) return false;
  if (!SendVrelImage(run, member.data)) return false;
  if (member.updatesCodeOption && !UpdateCodeOption(run)) return false;
  if (!VerifyVrelFlash(run)) return false;
  if (member.afterVerify != nullptr && !member.afterVerify(run)) return false;
  // Members that stopped short of 100 with the data reach it here.
  run.context.ReportProgress(100);
  return ReturnToUserMode(run.context);
}

}  // namespace

bool ProgramVrel(VrelProgram program, const JobParameters &job, protocol::IspContext &context) {
  context.imageData = job.imageData;
  const VrelProgramMember *member = FindVrelProgramMember(program);
  if (member == nullptr) return Fail(context, KVN_ISP_ERR_VARIANT);
  const catalogue::ChipLayout &layout = Working().Layout(job.chipIndex);
  // Nothing is erased when the image could not be sent in full.
  if (!ImageCoversLayout(job.imageData, layout, member->data)) return Fail(context, KVN_ISP_ERR_DATA_WRITE);
  VrelRun run{job, context, layout};
  return RunSkeleton(*member, run);
}

}  // namespace kvn::procedures::vrel
