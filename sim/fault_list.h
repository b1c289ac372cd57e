// The text form shared by the boot loaders' fault knobs: items joined by
// '+', each a word with optional ':' arguments, for example
//   fail-write:erase+badsum:verify+accept-data:17
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kvn::sim {

// Calls take for every non-empty item of text, in order; stops at the first
// item take refuses (returns false) and returns false then.
bool ForEachFaultItem(std::string_view text, const std::function<bool(std::string_view item)> &take);

// A count or address: decimal, or hexadecimal after 0x; never negative.
bool ParseFaultCount(std::string_view text, int64_t &value);

// Splits "kind:argument" at its first ':'; false when there is none.
bool SplitFaultItem(std::string_view item, std::string_view &kind, std::string_view &argument);

}  // namespace kvn::sim
