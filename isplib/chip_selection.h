// The chip that the host named, as the loaders and the start look it up again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "library_state.h"

namespace kvn {

// selectedChipName as a view, never read past its field.
std::string_view SelectedChipName(const LibraryState &state);

// LookupChipRow(selectedChipName).
std::optional<int32_t> LookupSelectedChip(const LibraryState &state);

// Stores an error code for KvnISP_GetLastErrorCode.
void StoreLastError(LibraryState &state, int32_t code);

}  // namespace kvn
