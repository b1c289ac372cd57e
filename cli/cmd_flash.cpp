// kvnisp flash: the upgrade of one or more products, one job per product.
#include "text_format.h"
#include "chip_selection.h"
#include "command_options.h"
#include "command_output.h"
#include "commands.h"
#include "console.h"
#include "device_search.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "flash_job.h"
#include "flash_report.h"
#include "gang.h"
#include "help_texts.h"
#include "image_load.h"
#include "interrupt.h"
#include "kvn_isp.h"
#include "kvn_product.h"
#include "products.h"
#include "trace_file.h"
#include "user_prompt.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace kvnisp {
namespace {

using Clock = std::chrono::steady_clock;

// Runs one flash command from options to report. Run calls Prepare, searches for and chooses
// products, then runs the jobs itself or hands them to a parallel run. Every path ends in Finish
// or Report, which write the answer and stop the trace. summary_ collects what the result lines
// and the JSON show; chip_ is set in Prepare and read by every later step.
class FlashRun {
 public:
  explicit FlashRun(const FlashOptions &options)
      : options_(options),
        // A member of a parallel run speaks to its parent: its standard
        // output carries only the protocol, its texts go to standard error.
        out_("flash", options.common.json || options.gangMember, options.common.quiet || options.gangMember) {
    out_.SetVerbose(options.common.verbose);
    summary_.chip = options.common.chip;
    summary_.file = options.file;
    // Without --security the level is 0, which needs no confirmation and has no protection word.
    summary_.securityLevel = options.security.value_or(0);
    // True when no vendor id was given, so the product default ids are the ones searched.
    summary_.productDefaults = !options.common.vendorId;
  }

  int Run();

 private:
  int Finish(int status, const std::string &message = {});
  int Prepare();
  bool ConfirmProtection(std::string &refusal);
  int InterruptedBeforeSending();
  void ExplainNodes(const std::vector<IdPair> &pairs, const std::vector<Product> &products);
  std::vector<ProductResult> RunOneAfterAnother(const std::vector<Product> &chosen);
  std::vector<std::string> SharedGangArguments() const;
  int Report(std::vector<ProductResult> results);

  const FlashOptions &options_;
  CommandOutput out_;
  FlashSummary summary_;
  std::optional<SelectedChip> chip_;
  // Set when the FlashRun is built, so the reported duration also covers preparation and the
  // search.
  Clock::time_point started_ = Clock::now();
};

int FlashRun::Finish(int status, const std::string &message) {
  summary_.message = message;
  if (status != kExitSuccess && !message.empty()) out_.Error(message);
  if (options_.gangMember) {
    // The parent learns the outcome from the result line, also when no job ran.
    ProductResult result;
    // A member that ends here with kExitSuccess reports kExitOtherFailure, so the parent sees
    // success only from the result line that Report prints after a job.
    result.status = status == kExitSuccess ? kExitOtherFailure : status;
    result.message = message;
    std::printf("%s\n", GangResultLine(result).c_str());
    std::fflush(stdout);
  } else if (out_.json()) {
    // Outside a parallel run, the JSON answer is written with an empty list of results.
    out_.Json(FlashJson(summary_, {}, status));
  }
  StopTrace();
  return status;
}

int FlashRun::InterruptedBeforeSending() {
  // A termination request wins over an interrupt, both in the status and in the message.
  const bool terminated = TerminateRequested();
  return Finish(terminated ? kExitTerminated : kExitInterrupted,
                std::string(terminated ? "terminated" : "interrupted") +
                    " before anything was sent to a product; every product is as it was");
}

bool FlashRun::ConfirmProtection(std::string &refusal) {
  const uint32_t level = summary_.securityLevel;
  // Level 0 needs no question. A parallel member gets --protection-confirmed from its parent,
  // which has already asked.
  if (level == 0 || options_.protectionConfirmed) return true;
  std::string what = "protection level " + std::to_string(level);
  if (summary_.protectionWord) what += " (protection word 0x" + Hex4(*summary_.protectionWord) + ")";
  if (options_.yes) {
    out_.Step(what + " confirmed by --yes");
    return true;
  }
  // With no terminal on standard input no answer can come, so the command refuses instead of
  // writing the protection unconfirmed.
  if (!console::IsTerminal(stdin)) {
    refusal = what + " protects the chip's flash and needs confirmation: answer on a terminal, or give --yes";
    return false;
  }
  if (AskYes("Write " + what + " into the chip? Its flash can then no longer be read out", stdin, stderr)) return true;
  refusal = what + " was not confirmed; nothing was programmed";
  return false;
}

// Everything that needs no product: password, chip, image, settings.
int FlashRun::Prepare() {
  // The password is set first; if the library refuses it, the command stops before the chip or
  // image is looked at.
  if (KvnISP_SetPassword(KVN_ISP_PASSWORD) == 0) return Finish(kExitOtherFailure, "the library refused the ISP password");
  std::string error;
  chip_ = SelectChip(options_.common.chip, error);
  if (!chip_) return Finish(kExitUsage, error);
  summary_.record = chip_->record;
  // None unless the record has a protection word for this level; when present, it is named in the
  // confirmation question.
  summary_.protectionWord = ProtectionWord(chip_->record, summary_.securityLevel);

  // The image is checked and loaded before the protection question and before any search, so a bad
  // file stops the command before a product is touched.
  ImageCheck check = CheckImage(*chip_, options_.file, options_.force);
  if (!check.refusal.empty()) return Finish(kExitImage, check.refusal);
  for (const std::string &warning : check.warnings) out_.Warning(warning + " (--force)");
  ImageLoad load = LoadImage(*chip_, options_.file);
  if (!load.ok) return Finish(kExitImage, load.error);
  summary_.checksum = load.checksum;
  out_.Step("image " + options_.file + " loaded for " + chip_->name + ", checksum " + Hex4(load.checksum));

  // --no-reset passes 0. The crystal check is turned off for every job of this command.
  KvnISP_SetResetFlag(options_.noReset ? 0 : 1);
  KvnISP_SetXtalEnable(0);
  if (KvnISP_SetCodeSecurity(summary_.securityLevel) == 0) {
    return Finish(kExitOtherFailure, "the library refused the security level");
  }
  std::string refusal;
  if (!ConfirmProtection(refusal)) {
    // A signal while the question waited is no answer.
    if (InterruptRequested()) return InterruptedBeforeSending();
    return Finish(kExitUsage, refusal);
  }
  // kExitSuccess tells Run to go on; any other status has already been written out by Finish.
  return kExitSuccess;
}

void FlashRun::ExplainNodes(const std::vector<IdPair> &pairs, const std::vector<Product> &products) {
  if (!out_.verbose()) return;
  for (const std::string &line : ExplainHidrawNodes(ScanAllHidrawNodes(), pairs, products, *chip_)) out_.Step(line);
}

std::vector<ProductResult> FlashRun::RunOneAfterAnother(const std::vector<Product> &chosen) {
  std::vector<ProductResult> results;
  // Holds pointers to chip_ and out_, which outlive the loop, so Prepare must already have set
  // chip_.
  JobSettings settings{&*chip_, &out_, options_.gangMember, summary_.securityLevel};
  for (const Product &product : chosen) {
    // Products whose turn comes after an interrupt are recorded as not started, so the report
    // still lists them.
    if (InterruptRequested()) {
      results.push_back(NotStarted(product, kExitInterrupted, "not started: interrupted before its turn"));
      continue;
    }
    if (!options_.gangMember) {
      out_.Info("flashing " + options_.file + " (checksum " + Hex4(*summary_.checksum) + ") into " + chip_->name +
                " at " + ProductLabel(product) + ", " + DescribePair(product.ids, summary_.productDefaults) + ", " +
                IdentityText(product));
    }
    results.push_back(RunProductJob(product, settings));
    // An abandoned job ends the loop, and the products after it get no result at all.
    if (results.back().abandoned) break;
  }
  return results;
}

std::vector<std::string> FlashRun::SharedGangArguments() const {
  // For example, level 2 with --no-reset gives --chip NAME --security 2 --protection-confirmed
  // --no-reset -- FILE. The "--" keeps a file name that starts with '-' a positional in the
  // member.
  std::vector<std::string> args = {"--chip", options_.common.chip};
  if (summary_.securityLevel > 0) {
    args.insert(args.end(), {"--security", std::to_string(summary_.securityLevel), "--protection-confirmed"});
  }
  if (options_.noReset) args.push_back("--no-reset");
  if (options_.yes) args.push_back("--yes");
  if (options_.force) args.push_back("--force");
  if (options_.common.verbose) args.push_back("--verbose");
  if (!options_.traceFile.empty()) args.insert(args.end(), {"--trace", options_.traceFile});
  args.insert(args.end(), {"--", options_.file});
  return args;
}

int FlashRun::Report(std::vector<ProductResult> results) {
  summary_.duration = std::chrono::duration<double>(Clock::now() - started_).count();
  // Order of precedence: termination of a parallel run, then a second interrupt of it, then an
  // interrupt that left no results; otherwise the status comes from the results.
  int status = OverallStatus(results);
  // The parent of a parallel run was the one the user stopped.
  if (options_.parallel && TerminateRequested()) status = kExitTerminated;
  else if (options_.parallel && InterruptCount() >= 2) status = kExitInterrupted;
  else if (status == kExitSuccess && InterruptRequested() && results.empty()) status = kExitInterrupted;

  if (options_.gangMember) {
    // A member reports its first result, or a default ProductResult when it has none.
    ProductResult result = results.empty() ? ProductResult{} : results.front();
    std::printf("%s\n", GangResultLine(result).c_str());
    std::fflush(stdout);
    StopTrace();
    return result.status;
  }
  for (const ProductResult &result : results) {
    std::string line = ResultLine(result, summary_);
    if (Upgraded(result)) {
      out_.Info(line);
    } else {
      out_.Error(line);
    }
  }
  // The count line appears only when there is more than one result, for example "2 of 3 products
  // upgraded in ...".
  if (results.size() > 1) {
    size_t upgraded = 0;
    for (const ProductResult &result : results) upgraded += Upgraded(result);
    out_.Info(std::to_string(upgraded) + " of " + std::to_string(results.size()) + " products upgraded in " +
              Seconds(*summary_.duration));
  }
  if (out_.json()) out_.Json(FlashJson(summary_, results, status));
  StopTrace();
  return status;
}

int FlashRun::Run() {
  InstallInterruptHandlers();
  if (options_.gangMember) {
    // A member does not outlive the parent that reports its result.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // PR_SET_PDEATHSIG covers only a parent death after the call. A member already reparented to
    // pid 1 returns at once instead.
    if (getppid() == 1) return kExitTerminated;
  }
  InstallUserPrompt(ChooseQuestionPolicy(options_.yes, stdin), {stdin, stderr});
  // The trace starts before Prepare, so failures there are traced too, and Finish stops the trace.
  if (!options_.traceFile.empty()) {
    std::string error;
    if (!StartTrace(options_.traceFile, options_.gangMember, error)) return Finish(kExitOtherFailure, error);
  }
  if (int status = Prepare(); status != kExitSuccess) return status;

  const std::vector<IdPair> pairs = CandidateIds(options_.common);
  std::optional<double> wait = options_.waitSeconds;
  // The wait message names the first id pair and, when there are several, also the last one.
  if (wait && *wait > 0) {
    out_.Info("waiting up to " + Seconds(*wait) + " for a product with ids " +
              FormatIds(pairs.front().vendorId, pairs.front().productId) +
              (pairs.size() > 1 ? " or " + FormatIds(pairs.back().vendorId, pairs.back().productId) : std::string()));
  }
  SearchOutcome found = SearchDevices(pairs, 0, wait, ProbeWithLibrary, RealSearchClock());
  switch (found.result) {
    case SearchResult::kFound: break;
    case SearchResult::kInterrupted: return InterruptedBeforeSending();
    case SearchResult::kPermissionDenied: return Finish(kExitPermission, PermissionMessage(found.probe));
    case SearchResult::kNotFound:
      // The library's no-device code goes into the summary even though no job ran.
      summary_.errorCode = KVN_ISP_ERR_NO_DEVICE;
      ExplainNodes(pairs, {});
      return Finish(kExitNoDevice, NotFoundMessage(found.lastProbes, *chip_));
  }
  // A signal that arrives during a successful search still stops the command before anything is
  // sent.
  if (InterruptRequested()) return InterruptedBeforeSending();

  const std::vector<Product> products = NumberProducts(found.lastProbes);
  ExplainNodes(pairs, products);
  Selection selection{options_.devices, options_.all, options_.index, options_.mask};
  ProductChoice choice = ChooseProducts(products, selection);
  // An empty choice ends the command, and only an ambiguous one lists the matching products.
  // ProductLine gets the chip's report length plus one for each of them.
  if (choice.chosen.empty()) {
    std::string message = choice.error;
    if (choice.ambiguous) {
      summary_.listed = products;
      message += "; nothing was programmed. Matching products:";
      for (const Product &product : products) {
        message += "\n  " + ProductLine(product, summary_.productDefaults, chip_->facts->reportLength + 1);
      }
    }
    // A requested device that was not found counts as no device; every other selection error
    // counts as a usage error.
    return Finish(choice.unknownDevice ? kExitNoDevice : kExitUsage, message);
  }
  std::vector<Product> chosen;
  // The chosen products are copied in the order of choice.chosen, which sets the order of the
  // sequential jobs.
  for (size_t position : choice.chosen) chosen.push_back(products[position]);
  // A member of a parallel run sees only its own id pair; it keeps the
  // number its parent gave the product.
  if (options_.gangNumber && chosen.size() == 1) chosen.front().number = static_cast<int>(*options_.gangNumber);
  for (const Product &product : chosen) out_.Step("chosen: " + ProductLabel(product) + ", " + IdentityText(product));

  // In a parallel run the parent runs no job itself; the members' results feed the same Report.
  if (options_.parallel) {
    out_.Info("flashing " + options_.file + " (checksum " + Hex4(*summary_.checksum) + ") into " +
              std::to_string(chosen.size()) + " products at once (" + chip_->name + ")");
    StopTrace();   // the members write the trace themselves
    return Report(RunGang(chosen, SharedGangArguments(), out_));
  }
  return Report(RunOneAfterAnother(chosen));
}

}  // namespace

// Option errors and help are handled before any handler is installed, any library call is made or
// any product is searched for.
int RunFlash(std::span<const std::string> words) {
  auto parsed = ParseFlashOptions(words);
  if (auto *error = std::get_if<OptionError>(&parsed)) return ReportUsageError("flash", error->message, words);
  const FlashOptions &options = std::get<FlashOptions>(parsed);
  if (options.common.help) {
    std::fputs(FlashHelp().c_str(), stdout);
    return kExitSuccess;
  }
  FlashRun run(options);
  return run.Run();
}

}  // namespace kvnisp
