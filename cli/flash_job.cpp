/*
 * Runs one product's upgrade through the library's global settings. RunProductJob first
 * rediscovers the product and checks that its row fits the device mask. It then sets the vendor
 * id, product id and a one-bit mask, starts the job and polls its position and finished flag every
 * 50 ms. The position is read before the start so the loop can ignore the previous job's leftover
 * value. A first Ctrl-C only warns, once per process; a second one or SIGTERM ends the following
 * and marks the result abandoned. The row's name, read right after the start, decides whether the
 * final code belongs to this product.
 */
#include "text_format.h"
#include "flash_job.h"

#include "console.h"
#include "error_words.h"
#include "exit_status.h"
#include "interrupt.h"
#include "kvn_isp.h"
#include "progress_view.h"
#include "trace_file.h"
#include "user_prompt.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace kvnisp {
namespace {

using Clock = std::chrono::steady_clock;

// How often the job's getters are read.
constexpr std::chrono::milliseconds kPollInterval{50};

// The first Ctrl-C is explained once per process.
bool firstInterruptExplained = false;

// A refused KvnISP_StartISP: its code says which part was missing.
int StartStatus(int32_t code) {
  // Chip name, image and device codes map to the usage, image and no-device statuses; any other
  // refused start gives status 1.
  switch (code) {
    case KVN_ISP_ERR_CHIP_NAME: return kExitUsage;
    case KVN_ISP_ERR_VREL_IMAGE: return kExitImage;
    case KVN_ISP_ERR_NO_DEVICE: return kExitNoDevice;
    default: return kExitOtherFailure;
  }
}

// Machine progress is checked before quiet, so a parallel run's member still writes its @progress
// lines to stdout when quiet. A terminal gets a bar; a pipe or file gets plain lines.
std::unique_ptr<ProgressView> MakeView(const JobSettings &settings, const std::string &label) {
  const CommandOutput &out = *settings.out;
  if (settings.machineProgress) return MakeMachineLines(stdout);
  if (out.quiet()) return MakeNoProgress();
  std::FILE *stream = out.HumanStream();
  if (console::IsTerminal(stream)) {
    int columns = TerminalColumns(stream);
    // The bar gets the columns left after the label prefix, e.g. 80 columns and a 20-character
    // prefix leave 60; an unknown width (0 or less) passes 0 and BarWidthForColumns decides.
    int rest = columns > 0 ? columns - static_cast<int>(LabelPrefix(label).size()) : 0;
    return MakeTerminalBar(stream, BarWidthForColumns(rest), label);
  }
  return MakePlainLines(stream, label);
}

// The row under the product's ids that names it, found through a fresh
// discovery; none (with the reason in result) when the product is gone or
// the library's device mask cannot reach its row.
std::optional<int> CheckedRow(const Product &product, ProductResult &result, const CommandOutput &out) {
  // A fresh probe is needed because rows can shift between listing and starting when products are
  // plugged or unplugged.
  PairProbe probe = ProbeWithLibrary(product.ids);
  std::optional<int> row = RowNamed(probe.names, product.libraryName);
  if (!row) {
    result.status = kExitNoDevice;
    result.message = "the library no longer lists " + product.libraryName +
                     " (unplugged, or it changed mode); nothing was sent to it. See 'kvnisp list'";
    return std::nullopt;
  }
  // The mask given to KvnISP_SetDevNum has one bit per row, so a row above kHighestMaskRow cannot
  // be selected at all.
  if (*row > kHighestMaskRow) {
    result.status = kExitUsage;
    result.message = "the library lists " + product.libraryName + " as row " + std::to_string(*row) +
                     ", beyond the 8 rows its device mask reaches; unplug other products with these ids";
    return std::nullopt;
  }
  out.Step(ProductLabel(product) + ": the library lists " + product.libraryName + " as row " + std::to_string(*row) +
           " of " + std::to_string(probe.libraryCount));
  return row;
}

// Follows the started job to its end, or until the user abandons it.
void FollowJob(const Product &product, const JobSettings &settings, int stalePosition, ProductResult &result) {
  const CommandOutput &out = *settings.out;
  const std::string label = ProductLabel(product);
  std::unique_ptr<ProgressView> view = MakeView(settings, label);
  // The tracker turns raw positions into erase and program phases, using the chip's own
  // erase-phase fact.
  PhaseTracker tracker(settings.chip->facts->erasePhase);
  const Clock::time_point started = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
  std::optional<Phase> shownPhase;

  // Until the job writes its first position the library still shows the
  // previous job's last one.
  bool moved = false;
  for (;;) {
    int32_t position = KvnISP_GetISPProcessPos();
    bool finished = KvnISP_IsWorkFinished() != 0;
    // Once any reading differs from the stale value, moved stays true; e.g. a stale 100 reads as 0
    // until the new job writes something like 3, so the bar does not open at full.
    moved = moved || position != stalePosition;
    if (!moved) position = 0;
    // Before the first movement the tracker is not fed, so the stale position cannot push it into
    // a later phase.
    Phase phase = moved ? tracker.Observe(position) : tracker.phase();
    // A Step line is written only when the phase changes, stating the seconds since the start.
    if (phase != shownPhase) {
      out.Step(label + ": " + PhaseName(phase) + " from " + Seconds(elapsed()));
      shownPhase = phase;
    }
    if (finished) {
      // The finished flag was sampled before the code is read in this pass, so the code read here
      // is taken after the job reported it was finished.
      result.errorCode = KvnISP_GetLastErrorCode();
      result.duration = elapsed();
      // The view is filled to 100 only on code 0; a failed job's bar stays where it stopped.
      if (*result.errorCode == 0) view->Show(phase, 100, *result.duration);
      view->End();
      out.Step(label + ": job finished after " + Seconds(*result.duration) + " with code " +
               std::to_string(*result.errorCode));
      return;
    }
    view->Show(phase, position, elapsed());
    // No call here stops the library's job: the loop only stops following it. The last position is
    // shown before this check.
    if (TerminateRequested() || InterruptCount() >= 2) {
      view->End();
      result.duration = elapsed();
      result.abandoned = true;
      // SIGTERM wins over a double Ctrl-C when both arrived.
      result.status = TerminateRequested() ? kExitTerminated : kExitInterrupted;
      result.message = AbandonedMessage(label);
      return;
    }
    // The first Ctrl-C is explained once per process through the file-level flag, and the job
    // keeps running.
    if (InterruptCount() == 1 && !firstInterruptExplained) {
      firstInterruptExplained = true;
      out.Warning(FirstInterruptMessage(label));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

std::string AbandonedMessage(const std::string &label) {
  return "abandoned while the job ran: " + label +
         " may be left in its boot loader.\nRun 'kvnisp flash' again: it finds the boot loader's ids and finishes "
         "the upgrade";
}

std::string FirstInterruptMessage(const std::string &label) {
  return "Ctrl-C: stopping now would leave " + label +
         " in its boot loader, so the job goes on\n(and no further product is started). Press Ctrl-C again to "
         "abandon it; the next 'kvnisp flash' finds it\nthere and finishes the upgrade";
}

ProductResult NotStarted(const Product &product, int status, const std::string &message) {
  ProductResult result;
  result.product = product;
  result.status = status;
  result.message = message;
  return result;
}

// Any early return leaves started false, so the result reads as not started and the product
// untouched.
ProductResult RunProductJob(const Product &product, const JobSettings &settings) {
  ProductResult result;
  result.product = product;
  const CommandOutput &out = *settings.out;
  std::optional<int> row = CheckedRow(product, result, out);
  if (!row) return result;
  // The mask 1 << row selects only that row, e.g. row 2 gives 0x4. A setter returning 0 stops
  // before any job starts.
  if (KvnISP_SetVendorID(product.ids.vendorId) == 0 || KvnISP_SetProductID(product.ids.productId) == 0 ||
      KvnISP_SetDevNum(1u << *row) == 0) {
    result.status = kExitOtherFailure;
    result.message = "the library refused the ids " + FormatIds(product.ids.vendorId, product.ids.productId) +
                     " or the device mask";
    return result;
  }
  // Trace output from here on is tagged with the product's number.
  SetTraceLabel("#" + std::to_string(product.number));
  // Read before the start: this is the stale position FollowJob must ignore.
  const int32_t stalePosition = KvnISP_GetISPProcessPos();
  int32_t code = KvnISP_StartISP();
  if (code != 0) {
    // A refused start's code is kept as the product's code as well, cut to 16 bits.
    result.errorCode = static_cast<uint16_t>(code);
    result.status = StartStatus(code);
    result.message = "the library did not start the job: code " + std::to_string(code) + ": " +
                     DescribeErrorCode(static_cast<uint16_t>(code)).meaning;
    return result;
  }
  result.started = true;
  // The start ran its own discovery; the job works on the row it filled.
  char name[KVN_ISP_DEV_NAME_SIZE + 1] = {};
  // The name is read right after KvnISP_StartISP, whose own discovery filled the rows; the zeroed
  // buffer reads as empty if nothing is copied.
  const bool sameProduct = KvnISP_GetDevName(*row, name) != 0 && product.libraryName == name;
  FollowJob(product, settings, stalePosition, result);
  if (result.abandoned) return result;

  // FollowJob sets errorCode on every path that is not abandoned, so it holds a value here.
  const uint16_t finalCode = *result.errorCode;
  // A changed row outweighs the job's code, since that code may belong to another product.
  if (!sameProduct) {
    result.status = kExitOtherFailure;
    result.message = std::string("the library's row ") + std::to_string(*row) + " named " +
                     (name[0] != '\0' ? name : "nothing") + " when the job started, not " + product.libraryName +
                     " (a product was plugged or unplugged); check both with 'kvnisp list'";
  } else if (finalCode != 0) {
    // A No to the crystal question ends the job with a code of its own:
    // nothing was erased on that product.
    const char *hint = finalCode == KVN_ISP_ERR_XTAL_CANCELLED ? " (--yes answers Yes)" : "";
    result.status = kExitJobFailed;
    result.message = "upgrade failed: code " + std::to_string(finalCode) + ": " +
                     DescribeErrorCode(finalCode).meaning + hint;
  }
  return result;
}

}  // namespace kvnisp
