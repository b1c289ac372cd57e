// The products kvnisp can program, numbered once over both id pairs, and
// the choice among them.
//
// A product is one interface the library's discovery lists (a row under
// one id pair), joined with what the machine shows of its hidraw node
// (node_access.h) through the library's device name. kvnisp list numbers
// them from 0: the user-firmware pair's rows first, then the boot loader's.
// --index N and the bits of --mask M count in that numbering; --device KEY
// names a product by its node, serial number, USB port path or library name.
#pragma once

#include "device_search.h"
#include "node_access.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvnisp {

struct Product {
  int number = 0;        // running number of kvnisp list
  IdPair ids{};
  int libraryRow = 0;    // its row under ids in the library's table
  std::string libraryName;
  std::optional<HidrawNode> node;   // none when no node carries the name
};

// The products of the probed pairs, in numbering order. A pair with a node
// that may not be opened is left out unless withRefusedPairs: flash does not
// program beside a permission problem, list shows what it can.
std::vector<Product> NumberProducts(const std::vector<PairProbe> &probes, bool withRefusedPairs = false);

// "#0 /dev/hidraw0" (the library name when no node is known).
std::string ProductLabel(const Product &product);

// "user firmware" / "boot loader" for the product's own ids, else "".
std::string ModeText(const IdPair &ids, bool productDefaults);

// The identity on one line: node, USB strings, serial, port, library name.
std::string IdentityText(const Product &product);

// The product's line in listings: number, mode, ids, node, report length,
// identity.
std::string ProductLine(const Product &product, bool productDefaults, int reportBytes);

// True when key is the product's node ("/dev/hidraw3" or "hidraw3"), USB
// serial number, USB port path or library device name.
bool MatchesKey(const Product &product, const std::string &key);

struct Selection {
  std::vector<std::string> devices;   // --device, each naming one product
  bool all = false;                   // --all
  std::optional<uint32_t> index;      // --index N
  std::optional<uint32_t> mask;       // --mask M
};

struct ProductChoice {
  std::vector<size_t> chosen;   // positions in the product list, in order
  std::string error;            // why nothing could be chosen
  bool ambiguous = false;       // several products and no choice given
  bool unknownDevice = false;   // a --device that names no product
};

ProductChoice ChooseProducts(const std::vector<Product> &products, const Selection &selection);

// The row whose device name is `name`, among the names the library gave
// for its rows; none when no row carries it.
std::optional<int> RowNamed(const std::vector<std::string> &names, const std::string &name);

// The highest row a device mask can select (bits 0-7).
inline constexpr int kHighestMaskRow = 7;

}  // namespace kvnisp
