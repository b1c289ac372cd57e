// Group 6 (Vrel-09): the 8-bit skeletons on the polled command set. The
// boot loader must be put into ISP mode before it answers, every data
// report is acknowledged, the crystal question's code option read is a
// checked step, the code option is written as the image has it, and the
// device goes back to user mode whatever the reset flag says. Every
// failure stores the code that the other 8-bit groups store for the like
// step (44 for a data report never acknowledged).
#include "chip_catalogue.h"
#include "procedures/common/procedure_result.h"
#include "procedures/procedures.h"
#include "procedures/vrel/connect_members.h"
#include "procedures/vrel/phases.h"
#include "procedures/vrel_polled/data_acknowledgement.h"
#include "procedures/vrel_polled/polled_command_set.h"

namespace kvn::procedures {
namespace vrel {
namespace {

// Short data reports from image offset 8 (the boot loader's first data
// word, 4), each answered by the boot loader.
constexpr DataPhase kAcknowledgedShortReports{4, 8, 8, 1, 100, AwaitDataAcknowledgement};

const VrelProgramMember kProgramVrelPolled{
    VrelProgram::Polled, &kPolledCommands, ConfirmCrystalSettingAfterCheckedRead, true,
    ErasePhase{true, kEveryRecord}, kAcknowledgedShortReports, WriteImageCodeOption, nullptr, true};

// All four version bytes compared, no unversioned images, variant 0 only.
constexpr VrelConnectMember kGroup6{
    6, kEveryRecord, &kPolledCommands, 4, false, nullptr, {&kProgramVrelPolled, nullptr}};

// The product id under which this boot loader is never addressed with a
// vendor id other than the boot loader's own.
constexpr uint16_t kRefusedProductId = 0x7509;

bool RefusesIds(const JobParameters &job) {
  return job.vendorId != catalogue::CatalogueRecord(job.chipIndex).loaderVendorId &&
         job.productId == kRefusedProductId;
}

}  // namespace
}  // namespace vrel

bool ConnectVrelPolled(const JobParameters &job, protocol::IspContext &context) {
  // Nothing is sent to a device under refused ids: it was not touched.
  if (vrel::RefusesIds(job)) {
    context.deviceVersion = {};
    context.imageVersion = {};
    return Fail(context, KVN_ISP_ERR_NO_DEVICE);
  }
  return vrel::ConnectVrelMember(vrel::kGroup6, job, context);
}

}  // namespace kvn::procedures
