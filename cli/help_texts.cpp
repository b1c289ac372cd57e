/*
 * Builds the help and usage texts of each command as std::string values for the caller to print.
 * Product facts come from the KVN_ macros of kvn_product.h: the chip name is spliced in as a
 * string literal at compile time, and the id pairs are formatted at run time by Ids.
 * ProductDefaults and kExitStatuses are shared pieces that are appended to both the main help and
 * the flash help, so a change to either shows in both. UdevRulesPath gives the list and flash
 * texts one rules path, which a build can set.
 */
#include "help_texts.h"

#include "kvn_product.h"

#include <cstdio>

#ifndef KVNISP_UDEV_RULES_PATH
// A build may define KVNISP_UDEV_RULES_PATH to another path. It must expand to something a const
// char pointer can hold, such as a string literal, because UdevRulesPath returns it as one.
#define KVNISP_UDEV_RULES_PATH "/usr/lib/udev/rules.d/60-kvnisp.rules"
#endif

namespace kvnisp {
namespace {

// Formats a vendor:product pair the way lsusb shows it, as four lower-case hexadecimal digits each
// with zero padding; for example, Ids(0x1a2b, 0x3c) gives "1a2b:003c".
std::string Ids(unsigned vendorId, unsigned productId) {
  char text[16];
  // Nine characters and the terminator fit in 16 bytes. For ids above 0xFFFF, snprintf shortens
  // the text to fit the buffer rather than writing past it.
  std::snprintf(text, sizeof text, "%04x:%04x", vendorId, productId);
  return text;
}

// Returns one paragraph that ends in a newline and has no blank line before it. MainHelp puts a
// blank line ahead of it, and FlashHelp runs it straight after its opening paragraph's blank line.
std::string ProductDefaults() {
  // KVN_PRODUCT_CHIP_NAME must expand to a string literal, because it is joined to its neighbours
  // at compile time. The first + then works because Ids returns a std::string, not a pointer.
  return "Defaults match the product: chip " KVN_PRODUCT_CHIP_NAME ", ids " +
         Ids(KVN_DEVICE_VENDOR_ID, KVN_DEVICE_PRODUCT_ID) + " (user firmware),\nthen " +
         Ids(KVN_BOOT_VENDOR_ID, KVN_BOOT_PRODUCT_ID) +
         " (its boot loader, where a product left by an interrupted upgrade\n"
         "waits), and the product's ISP password.\n";
}

// This is a plain character array so that it can close a std::string chain with +. The statuses
// are literal text and are not taken from any constant, so this list has to be kept in step by
// hand with the codes the commands return.
const char kExitStatuses[] =
    "Exit status:\n"
    "  0  success\n"
    "  1  the library refused a setting, or a system error\n"
    "  2  usage error (bad option, unknown chip, several devices and no choice)\n"
    "  3  image error (file missing, unreadable or refused by the library)\n"
    "  4  no matching device\n"
    "  5  the job failed (its code and meaning are printed), or a question was\n"
    "     answered No\n"
    "  6  a matching device exists but cannot be opened (permissions)\n"
    "130  interrupted by Ctrl-C (before anything was sent, or twice during a job)\n"
    "143  terminated by SIGTERM\n"
    "With several products the status is 0 only when every one was upgraded,\n"
    "else that of the first product that was not.\n";

}  // namespace

// Returns the macro's literal, which has static storage, so the pointer stays valid for the whole
// run and needs no freeing.
const char *UdevRulesPath() { return KVNISP_UDEV_RULES_PATH; }

// Builds the hint printed after a usage error: "" gives "Try 'kvnisp --help'." and "flash" gives
// "Try 'kvnisp flash --help'.".
std::string TryHelpLine(const std::string &command) {
  // The space is added only together with a command, so an empty command gives no doubled space
  // before --help.
  return "Try 'kvnisp" + (command.empty() ? std::string() : " " + command) + " --help'.";
}

// Returns the top-level text: usage, the command summary, product defaults, common options and
// exit statuses. Dispatch prints it to standard output for -h, --help or a bare help, and to
// standard error when no command is given at all.
std::string MainHelp() {
  // The adjacent literals join at compile time into a single one. The first + ProductDefaults()
  // turns the sum into a std::string, and the later literal and kExitStatuses append to it. Two
  // bare pointers must never meet at the head of such a chain, because const char* + const char*
  // does not compile.
  return "Usage: kvnisp COMMAND [OPTIONS]\n"
         "\n"
         "Command-line host of the ISP library (libKvnHidLib.so): upgrades the firmware\n"
         "of the product's microcontroller through its boot loader over USB HID.\n"
         "\n"
         "Commands:\n"
         "  chips                      list the chip catalogue: name, record, image kind,\n"
         "                             report length, procedure group\n"
         "  checksum [--chip NAME] FILE\n"
         "                             load an image as the library does and print its checksum\n"
         "  list [--chip NAME] [--vid V --pid P] [-v]\n"
         "                             list the products, numbered from 0 over both id\n"
         "                             pairs, with node, USB strings, serial and port\n"
         "  flash [--chip NAME] [--vid V --pid P]\n"
         "        [--device KEY... | --index N | --mask M | --all [--parallel]]\n"
         "        [--security L] [--no-reset] [--wait SECONDS] [--yes] [--force]\n"
         "        [--trace FILE] [-v] [--quiet] [--json] FILE\n"
         "                             program FILE into the product(s)\n"
         "  help COMMAND               the same as 'kvnisp COMMAND --help'\n"
         "\n"
         "Run 'kvnisp COMMAND --help' for the options of a command.\n"
         "\n" +
         ProductDefaults() +
         "\n"
         "Options for every command:\n"
         "  -h, --help     show the command's help\n"
         "      --version  show kvnisp's version and the ISP library's (kvnisp --version)\n"
         "\n" +
         kExitStatuses;
}

// Returns the text for 'kvnisp chips'. It is a fixed literal with nothing filled in, so the chip
// count and the columns it describes are not checked against the catalogue.
std::string ChipsHelp() {
  return "Usage: kvnisp chips [--json]\n"
         "\n"
         "Lists the 40 chip names the library knows, each with its catalogue record\n"
         "(the number KvnISP_GetChipSeries answers), the image kind (Vrel file, or\n"
         "Intel HEX / raw binary with a word or byte checksum), the command frame\n"
         "length in bytes (8 or 64; the HID feature report is one byte longer), the\n"
         "procedure group, and the image size in bytes (Vrel file size, or the bytes\n"
         "the checksum covers).\n"
         "\n"
         "The record comes from the library; a name the library refuses is marked.\n"
         "\n"
         "Options:\n"
         "      --json     print one JSON object with a \"chips\" array\n"
         "  -h, --help     show this help\n";
}

// Returns the text for 'kvnisp checksum'. It carries its own short exit-status line instead of
// kExitStatuses, naming only 0, 2 and 3.
std::string ChecksumHelp() {
  // KVN_PRODUCT_CHIP_NAME is joined to the option line at compile time, so the default shown
  // always matches the product macro the build used.
  return "Usage: kvnisp checksum [--chip NAME] [--json] [--quiet] FILE\n"
         "\n"
         "Loads FILE into the library as the chip's image kind asks, and prints the\n"
         "16-bit checksum the library reports (KvnISP_GetVrelCheckSum), as four\n"
         "hexadecimal digits, to compare with the one published with the firmware.\n"
         "\n"
         "Intel HEX and raw binary chips: FILE must end in \"hex\" or \"bin\"; the checksum\n"
         "is the word sum (Tolv chips) or byte sum (Vrel-01) over the chip's flash.\n"
         "Vrel chips: FILE is a Vrel file (256-byte header and program memory) of the\n"
         "chip's size; the checksum is the byte sum of the program memory.\n"
         "No device is needed.\n"
         "\n"
         "Options:\n"
         "      --chip NAME   chip of the image (default " KVN_PRODUCT_CHIP_NAME "; see 'kvnisp chips')\n"
         "      --json        print one JSON object: chip, record, file, checksum\n"
         "  -q, --quiet       print only the four digits\n"
         "  -h, --help        show this help\n"
         "\n"
         "Exit status: 0 success, 2 usage error or unknown chip, 3 image error.\n";
}

// Returns the text for 'kvnisp list'. The default id pairs are filled in by Ids and the rules path
// by UdevRulesPath, so both follow the product macros and the build setting without edits here.
std::string ListHelp() {
  // The long literal block ends in "  " and is joined first to Ids(...), which yields a
  // std::string. From there every + appends, including the const char* that UdevRulesPath returns.
  return "Usage: kvnisp list [--chip NAME] [--vid V --pid P] [--json] [--quiet] [-v]\n"
         "\n"
         "Lists the products that the library's discovery finds: first the interfaces\n"
         "under the user-firmware ids, then those under the boot loader's, numbered from\n"
         "0 in one run, as 'kvnisp flash --index N' and the bits of '--mask M' count them.\n"
         "Each line shows the number, the mode (user firmware or boot loader), the ids,\n"
         "the /dev/hidrawN node, the report length, the USB product and manufacturer\n"
         "strings, the serial number, the USB port path and the library's name of the\n"
         "interface. 'kvnisp flash --device' takes the node, serial number, port or name.\n"
         "\n"
         "The chip decides which report length an interface must have to be listed (65\n"
         "bytes for 64-byte frames, 9 for 8-byte frames). Hidraw nodes that carry the ids\n"
         "but are not listed are explained: a report length that does not fit the chip,\n"
         "or no permission to open them (then install the udev rules, see below).\n"
         "\n"
         "Without --vid/--pid both of the product's id pairs are listed:\n"
         "  " +
         Ids(KVN_DEVICE_VENDOR_ID, KVN_DEVICE_PRODUCT_ID) + " user firmware, " +
         Ids(KVN_BOOT_VENDOR_ID, KVN_BOOT_PRODUCT_ID) +
         " boot loader.\n"
         "\n"
         "Options:\n"
         "      --chip NAME   chip whose report length is expected (default " KVN_PRODUCT_CHIP_NAME ")\n"
         "      --vid V       USB vendor id, hexadecimal as lsusb shows it (0x optional)\n"
         "      --pid P       USB product id, hexadecimal; --vid and --pid go together\n"
         "      --json        print one JSON object with a \"devices\" array\n"
         "  -q, --quiet       print only the product lines\n"
         "  -v, --verbose     say for every hidraw node why it was kept or skipped\n"
         "  -h, --help        show this help\n"
         "\n"
         "Permissions: " +
         UdevRulesPath() +
         " gives the logged-in user access\n"
         "to the product's hidraw nodes; after installing it run\n"
         "  sudo udevadm control --reload && sudo udevadm trigger\n"
         "\n"
         "Exit status: 0 at least one product listed, 2 usage error, 4 none,\n"
         "6 a node with the ids exists but cannot be opened (also beside listed ones).\n";
}

// Returns the text for 'kvnisp flash', the longest of them: product selection, the option
// reference, progress and Ctrl-C behaviour, then the shared exit statuses and the rules path.
std::string FlashHelp() {
  // ProductDefaults supplies the first std::string of this chain. It follows a "\n", so a blank
  // line separates it from the opening paragraph, while the sentence about both id pairs continues
  // its paragraph with no blank line between them.
  return "Usage: kvnisp flash [OPTIONS] FILE\n"
         "\n"
         "Programs FILE into the product: sets the ISP password, the chip, the ids and\n"
         "the image, starts the library's job and follows it until it finishes. The\n"
         "job erases, programs, verifies and (unless --no-reset) restarts the product.\n"
         "\n" +
         ProductDefaults() +
         "Products under both id pairs count: one running in its user firmware and one\n"
         "left in its boot loader by an interrupted upgrade are two products. Given\n"
         "--vid/--pid, only those ids are looked for.\n"
         "\n"
         "Which products:\n"
         "  (none)              the one product there is; with several, nothing is\n"
         "                      programmed and they are listed\n"
         "  -d, --device KEY    the product with this node (/dev/hidraw3), USB serial\n"
         "                      number, USB port path (1-4.2) or library name; repeat\n"
         "                      it for several products\n"
         "      --index N       product N of 'kvnisp list'\n"
         "      --mask M        the products whose bits are set in M (bit N is product N)\n"
         "      --all           every product\n"
         "      --parallel      with --all: all at the same time, one process each\n"
         "Each product gets a job of its own. Before it starts, kvnisp checks through\n"
         "the library's device names that the row it hands to the library is that\n"
         "product, and refuses otherwise.\n"
         "\n"
         "Options:\n"
         "      --chip NAME     chip of the product (default " KVN_PRODUCT_CHIP_NAME "; see 'kvnisp chips')\n"
         "      --vid V         USB vendor id, hexadecimal (0x optional)\n"
         "      --pid P         USB product id, hexadecimal; --vid and --pid go together\n"
         "      --security L    code protection level 0-3 to program (default 0); 1 and\n"
         "                      above ask for confirmation on a terminal (--yes answers;\n"
         "                      without a terminal and --yes it is refused)\n"
         "      --no-reset      leave the product in its boot loader afterwards\n"
         "      --wait SECONDS  wait up to SECONDS for a matching product to appear; a\n"
         "                      node refused with EACCES is retried for 2 s meanwhile\n"
         "  -y, --yes           answer Yes to the library's questions (e.g. the crystal\n"
         "                      setting) and to the protection confirmation; without it\n"
         "                      they are asked on the terminal, or answered No when\n"
         "                      standard input is not a terminal\n"
         "      --force         program an Intel HEX file without its end-of-file record\n"
         "                      (probably cut short), with data beyond the chip's flash,\n"
         "                      or without data; without --force these are refused\n"
         "                      before any product is touched\n"
         "      --trace FILE    write every report sent and received to FILE: time\n"
         "                      (CLOCK_MONOTONIC seconds), product, direction, length,\n"
         "                      bytes in hexadecimal\n"
         "  -v, --verbose       say each step: the nodes found and why each was kept or\n"
         "                      skipped, the chosen products, each job's phases and times\n"
         "  -q, --quiet         no progress and no success lines; errors still go to\n"
         "                      standard error\n"
         "      --json          standard output holds exactly one JSON object: chip,\n"
         "                      image checksum, and a \"products\" array with each\n"
         "                      product's identity, error code and meaning, duration and\n"
         "                      outcome (messages and questions go to standard error)\n"
         "  -h, --help          show this help\n"
         "\n"
         "Progress: on a terminal one line per product with the phase (erase, program),\n"
         "a bar, the percentage and the elapsed time; otherwise a plain line at each ten\n"
         "percent. The text ends with one line per product: upgraded (and which\n"
         "protection word was written) or why not.\n"
         "\n"
         "Ctrl-C: before anything was sent, kvnisp stops at once (status 130). During a\n"
         "job the first Ctrl-C only says that stopping would leave the product in its\n"
         "boot loader; the job goes on and no further product is started. A second\n"
         "Ctrl-C (or SIGTERM, status 143) abandons the job: run 'kvnisp flash' again, it\n"
         "finds the product under the boot loader's ids and finishes the upgrade.\n"
         "\n" +
         kExitStatuses +
         "\n"
         "When a matching node exists but cannot be opened, kvnisp says so and names\n"
         "the udev rules file " +
         UdevRulesPath() + ".\n";
}

}  // namespace kvnisp
