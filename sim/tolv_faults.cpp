/*
 * Parses a fault list into TolvFaults and maps step names to TolvStep values both ways. Each item
 * is either the bare no-erase or kind:argument. The step kinds set one bit per named step, and the
 * count kinds store a number.
 */
#include "tolv_faults.h"

#include <array>

#include "fault_list.h"

namespace kvn::sim {
namespace {

// Indexed by TolvStep's value, so these names must follow the enum's order, one per step.
constexpr std::array<const char *, kTolvStepCount> kStepNames = {
    "entry", "version", "option-erase", "option", "erase", "blank",
    "program", "data", "verify", "return", "other"};

bool ParseItem(std::string_view item, TolvFaults &faults, std::string &error) {
  if (item == "no-erase") {
    faults.noErase = true;
    return true;
  }
  std::string_view kind;
  std::string_view arg;
  if (!SplitFaultItem(item, kind, arg)) {
    error = "fault '" + std::string(item) + "' needs a ':' argument";
    return false;
  }

  // Each kind names a different field, so at most one assignment matches. An item with a step kind
  // returns before the count kinds are tried.
  std::bitset<kTolvStepCount> *set = nullptr;
  if (kind == "fail-write") set = &faults.failWrite;
  if (kind == "fail-read") set = &faults.failRead;
  if (kind == "garble") set = &faults.garble;
  if (kind == "nak") set = &faults.nak;
  if (kind == "badsum") set = &faults.badSum;
  if (set != nullptr) {
    const std::optional<TolvStep> step = ParseTolvStep(arg);
    if (!step) {
      error = "unknown step '" + std::string(arg) + "' in fault '" + std::string(item) + "'";
      return false;
    }
    // Naming the same step twice only sets the same bit again.
    set->set(static_cast<std::size_t>(*step));
    return true;
  }

  int64_t *count = nullptr;
  if (kind == "accept-data") count = &faults.acceptData;
  if (kind == "vanish-data") count = &faults.vanishData;
  if (kind == "stuck") count = &faults.stuckAddress;
  if (count == nullptr) {
    error = "unknown fault '" + std::string(item) + "'";
    return false;
  }
  // The count parser also reads the address that stuck takes.
  if (!ParseFaultCount(arg, *count)) {
    error = "fault '" + std::string(item) + "' needs a number";
    return false;
  }
  return true;
}

}  // namespace

const char *TolvStepName(TolvStep step) { return kStepNames[static_cast<std::size_t>(step)]; }

std::optional<TolvStep> ParseTolvStep(std::string_view name) {
  for (std::size_t i = 0; i < kStepNames.size(); ++i) {
    if (name == kStepNames[i]) return static_cast<TolvStep>(i);
  }
  return std::nullopt;
}

bool ParseTolvFaults(std::string_view text, TolvFaults &faults, std::string &error) {
  return ForEachFaultItem(text, [&](std::string_view item) { return ParseItem(item, faults, error); });
}

}  // namespace kvn::sim
