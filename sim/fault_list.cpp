/*
 * Small parsing steps shared by the boot loaders' fault options: walking '+'-joined items, reading
 * a non-negative count, and splitting an item at its first colon.
 */
#include "fault_list.h"

#include <limits>

#include "hex_text.h"

namespace kvn::sim {

bool ForEachFaultItem(std::string_view text, const std::function<bool(std::string_view item)> &take) {
  while (!text.empty()) {
    const std::size_t plus = text.find('+');
    const std::string_view item = text.substr(0, plus);
    // Empty items, as in "a++b" or a trailing '+', are skipped and never handed to take.
    if (!item.empty() && !take(item)) return false;
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  return true;
}

bool ParseFaultCount(std::string_view text, int64_t &value) {
  uint64_t parsed = 0;
  // Capping at the int64_t maximum keeps the cast below from turning negative.
  if (!ParseNumber(text, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), parsed)) return false;
  value = static_cast<int64_t>(parsed);
  return true;
}

bool SplitFaultItem(std::string_view item, std::string_view &kind, std::string_view &argument) {
  const std::size_t colon = item.find(':');
  if (colon == std::string_view::npos) return false;
  kind = item.substr(0, colon);
  argument = item.substr(colon + 1);
  return true;
}

}  // namespace kvn::sim
