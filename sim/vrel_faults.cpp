/*
 * Turns a fault list into a VrelFaults. Each item is tried in a fixed order: first as a bare flag
 * word, then as a step fault taking STEP or STEP#N, then as busy:STEP:N, then as a fault taking a
 * number. An item that matches none of these leaves a message in error and makes the parse return
 * false. Step names are looked up in one table, so the text of a step and its VrelStep value
 * always go together.
 */
#include "vrel_faults.h"

#include "fault_list.h"

namespace kvn::sim {
namespace {

// Ordered like VrelStep, so a step's value is its index here: VrelStepName indexes this table and
// ParseVrelStep searches it for that index.
constexpr std::array<const char *, kVrelStepCount> kStepNames = {
    "entry",        "isp",          "version", "password", "encryption", "erase",    "blank", "program", "data",
    "option-read",  "option-write", "verify",  "return",   "page-erase", "page-sum", "fetch", "other"};

// The faults that name a step, by their word.
struct StepFaultKind {
  std::string_view word;
  StepSelector VrelFaults::*selector;
};
// Pointers to members let a single loop in ParseItem set whichever VrelFaults field a word names.
constexpr StepFaultKind kStepFaults[] = {
    {"fail-write", &VrelFaults::failWrite}, {"fail-read", &VrelFaults::failRead},
    {"garble", &VrelFaults::garble},        {"nak", &VrelFaults::nak},
    {"badsum", &VrelFaults::badSum},        {"vanish", &VrelFaults::vanish},
};

// The faults that take a number, by their word.
struct CountFaultKind {
  std::string_view word;
  int64_t VrelFaults::*count;
};
constexpr CountFaultKind kCountFaults[] = {
    {"accept-data", &VrelFaults::acceptData},
    {"vanish-data", &VrelFaults::vanishData},
    {"stuck", &VrelFaults::stuckAddress},
    {"ack-late", &VrelFaults::ackLate},
    {"no-ack", &VrelFaults::noAck},
};

// The faults without an argument.
struct FlagFaultKind {
  std::string_view word;
  bool VrelFaults::*flag;
};
constexpr FlagFaultKind kFlagFaults[] = {
    {"no-erase", &VrelFaults::noErase},
    {"option-stuck", &VrelFaults::optionStuck},
};

// "STEP" or "STEP#N" into selector.
bool AddStep(std::string_view argument, StepSelector &selector) {
  // "erase" selects every erase, while "erase#2" selects only the second one. The occurrence
  // counts from 1, so 0 and anything above UINT32_MAX are refused.
  const std::size_t hash = argument.find('#');
  const std::optional<VrelStep> step = ParseVrelStep(argument.substr(0, hash));
  if (!step) return false;
  if (hash == std::string_view::npos) {
    selector.Every(*step);
    return true;
  }
  int64_t occurrence = 0;
  if (!ParseFaultCount(argument.substr(hash + 1), occurrence) || occurrence < 1 || occurrence > UINT32_MAX)
    return false;
  selector.Only(*step, static_cast<uint32_t>(occurrence));
  return true;
}

// "STEP:N" of busy:STEP:N.
bool AddBusy(std::string_view argument, VrelFaults &faults) {
  std::string_view name;
  std::string_view count;
  if (!SplitFaultItem(argument, name, count)) return false;
  const std::optional<VrelStep> step = ParseVrelStep(name);
  int64_t n = 0;
  if (!step || !ParseFaultCount(count, n)) return false;
  // Setting the same step again overwrites the earlier count.
  faults.busy[static_cast<std::size_t>(*step)] = n;
  return true;
}

bool ParseItem(std::string_view item, VrelFaults &faults, std::string &error) {
  // Flag words take no argument, so they are compared against the whole item before any split is
  // tried.
  for (const FlagFaultKind &kind : kFlagFaults) {
    if (item == kind.word) {
      faults.*kind.flag = true;
      return true;
    }
  }
  std::string_view word;
  std::string_view argument;
  // An item that does not split into a word and an argument can no longer be a known fault.
  if (!SplitFaultItem(item, word, argument)) {
    error = "unknown fault '" + std::string(item) + "'";
    return false;
  }
  for (const StepFaultKind &kind : kStepFaults) {
    if (word != kind.word) continue;
    // Once the word has matched, a bad argument is reported for that fault and no other kind is
    // tried.
    if (AddStep(argument, faults.*kind.selector)) return true;
    error = "fault '" + std::string(item) + "' needs STEP or STEP#N with a known step";
    return false;
  }
  // busy is checked apart from the tables because its argument carries both a step and a number.
  if (word == "busy") {
    if (AddBusy(argument, faults)) return true;
    error = "fault '" + std::string(item) + "' needs STEP:N with a known step";
    return false;
  }
  for (const CountFaultKind &kind : kCountFaults) {
    if (word != kind.word) continue;
    if (ParseFaultCount(argument, faults.*kind.count)) return true;
    error = "fault '" + std::string(item) + "' needs a number";
    return false;
  }
  error = "unknown fault '" + std::string(item) + "'";
  return false;
}

}  // namespace

const char *VrelStepName(VrelStep step) { return kStepNames[static_cast<std::size_t>(step)]; }

std::optional<VrelStep> ParseVrelStep(std::string_view name) {
  for (std::size_t i = 0; i < kStepNames.size(); ++i) {
    if (name == kStepNames[i]) return static_cast<VrelStep>(i);
  }
  return std::nullopt;
}

bool StepSelector::Hits(VrelStep step, uint32_t occurrence) const {
  // A step chosen with plain STEP matches at every occurrence. Otherwise the list of STEP#N picks
  // is searched for an exact step and occurrence pair.
  if (every_.test(static_cast<std::size_t>(step))) return true;
  for (const Pick &pick : only_) {
    if (pick.step == step && pick.occurrence == occurrence) return true;
  }
  return false;
}

bool ParseVrelFaults(std::string_view text, VrelFaults &faults, std::string &error) {
  // On a false return, error holds the message left by the failing item.
  return ForEachFaultItem(text, [&](std::string_view item) { return ParseItem(item, faults, error); });
}

}  // namespace kvn::sim
