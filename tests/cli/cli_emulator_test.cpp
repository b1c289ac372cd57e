// kvnisp flashing emulated products: the program runs inside kvnisp-sim,
// which plugs in the product model behind real hidraw nodes.
#include "cli_test_support.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>

namespace kvnisp::testing {
namespace {

// Substring test used for every check on program output.
bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Reads the whole file as bytes. A file that does not exist yields an empty string, which tests
// use to assert that no traffic was logged.
std::string ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A Tolv product of the emulator: user firmware with the product's ids.
std::string Product(const std::string &chip, const std::string &extra = "") {
  // Builds one emulator device spec; extra key=value pairs are appended after a comma, for example
  // a serial number or a fault to inject.
  return "vid=0x1209,pid=0x0047,report=64,model=product,chip=" + chip + (extra.empty() ? "" : "," + extra);
}

// The same product waiting in its boot loader.
std::string ProductInBootLoader(const std::string &chip) {
  // Same spec but with the boot-loader product id 0x7140 and mode=boot, so kvnisp must find it
  // under the boot ids.
  return "vid=0x1209,pid=0x7140,report=64,model=product,mode=boot,chip=" + chip;
}

// devices holds one spec string per emulated product; an empty stateDir or logFile leaves that
// emulator option out.
struct SimRun {
  std::vector<std::string> devices;
  std::string stateDir;
  std::string logFile;
};

// The argv order is: emulator program, one --device per spec, optional state and log options,
// "--", then kvnisp and its own arguments. The "--" keeps the two option sets apart.
std::vector<std::string> SimCommand(const SimRun &run, const std::vector<std::string> &kvnispArgs) {
  std::vector<std::string> argv = {KVNISP_SIM_PROGRAM};
  for (const std::string &device : run.devices) {
    argv.push_back("--device");
    argv.push_back(device);
  }
  if (!run.stateDir.empty()) {
    argv.push_back("--state-dir");
    argv.push_back(run.stateDir);
  }
  if (!run.logFile.empty()) {
    argv.push_back("--log");
    argv.push_back(run.logFile);
  }
  argv.push_back("--");
  argv.push_back(KvnispPath());
  argv.insert(argv.end(), kvnispArgs.begin(), kvnispArgs.end());
  return argv;
}

ProcessResult RunInSim(const SimRun &run, const std::vector<std::string> &kvnispArgs) {
  return RunProcess(SimCommand(run, kvnispArgs));
}

// A small image with a pattern, and what the chip's flash holds after it
// was programmed (blank 0xFF elsewhere).
std::vector<uint8_t> Pattern(size_t bytes) {
  // Each byte is (i*31+7) ^ (i>>8), truncated to 8 bits: i=0 gives 7 and i=1 gives 38. The i>>8
  // term shifts the sequence every 256 bytes, so repeated blocks differ.
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>((i * 31 + 7) ^ (i >> 8));
  return data;
}

std::string ExpectedFlash(const std::vector<uint8_t> &data, size_t flashBytes) {
  // Starts from flashBytes of 0xFF and overlays the image; image bytes past flashBytes are
  // dropped.
  std::string flash(flashBytes, '\xFF');
  for (size_t i = 0; i < data.size() && i < flashBytes; ++i) flash[i] = static_cast<char>(data[i]);
  return flash;
}

// Reads device<N>.0/state.txt and returns the rest of the first line that starts with the key and
// a space. Returns an empty string when the file or key is missing.
std::string StateLine(const std::string &stateDir, const std::string &key, int device = 0) {
  std::istringstream lines(ReadFile(stateDir + "/device" + std::to_string(device) + ".0/state.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// Lines of the traffic log that are set-feature reports, by node.
int SetReportsTo(const std::string &log, const std::string &node) {
  // Each log line starts with whitespace-separated time, node and kind fields. Only lines whose
  // kind is "set" for the given node are counted.
  int count = 0;
  for (const std::string &line : Lines(log)) {
    std::istringstream fields(line);
    std::string seconds, path, kind;
    fields >> seconds >> path >> kind;
    if (kind == "set" && path == node) ++count;
  }
  return count;
}

TEST(KvnispFlash, SmallTolvChipWithPlainProgressLines) {
  ScratchDir dir;
  std::vector<uint8_t> data = Pattern(0x300);
  std::string image = dir.Write("fw.hex", HexText(0, data));
  // One product with a state directory and no traffic log; the state directory is where flash.bin
  // and state.txt are read back.
  SimRun run{{Product("Tolv-05")}, dir.path() + "/state", ""};
  ProcessResult result = RunInSim(run, {"flash", "--chip", "Tolv-05", image});
  ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;

  std::vector<std::string> lines = Lines(result.out);
  ASSERT_GE(lines.size(), 3u) << result.out;
  // The first line names chip, product number, node, ids and mode.
  EXPECT_TRUE(Contains(lines.front(), "into Tolv-05 at #0 /dev/hidraw0, 1209:0047 (user firmware), ")) << lines.front();
  EXPECT_TRUE(std::regex_match(lines.back(),
                               std::regex(R"(#0 /dev/hidraw0: upgraded: code 0 \(no error\) in \d+\.\d s)")))
      << lines.back();
  // Between them only progress lines naming the product: erase first, then
  // program, each at rising multiples of ten, ending at 100.
  const std::regex progress(R"(#0 /dev/hidraw0: (erase|program) +(\d+)%  \d+:\d\d)");
  std::string phase = "erase";
  int last = 0;
  int eraseLines = 0, programLines = 0;
  // Only the lines between the first and the last are checked; each must be a progress line.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, progress)) << lines[i];
    int percent = std::stoi(match[2]);
    EXPECT_EQ(percent % 10, 0) << lines[i];
    // A phase change is allowed only from erase to program, and last resets so program percentages
    // climb from zero again.
    if (match[1] != phase) {
      EXPECT_EQ(phase, "erase") << "program came back to erase: " << lines[i];
      phase = match[1];
      last = 0;
    }
    // Percentages must rise strictly within a phase, so a repeated 10% line fails.
    EXPECT_GT(percent, last) << lines[i];
    last = percent;
    (phase == "erase" ? eraseLines : programLines)++;
  }
  EXPECT_GE(eraseLines, 2) << result.out;   // the timed erase of Tolv-05 is seen climbing
  EXPECT_GE(programLines, 1) << result.out;
  EXPECT_EQ(phase, "program");
  EXPECT_EQ(last, 100);

  // The first 0x300 bytes must be the image and the rest of the 0x4000-byte flash must stay 0xFF.
  EXPECT_EQ(ReadFile(run.stateDir + "/device0.0/flash.bin"), ExpectedFlash(data, 0x4000));
  EXPECT_EQ(StateLine(run.stateDir, "mode"), "user");   // reset after programming
}

TEST(KvnispFlash, ProductWithTheSampleFirmwareAsJson) {
  ScratchDir dir;
  // The expected checksum comes from kvnisp's own checksum command; its first four output
  // characters are compared with checksumHex and with the emulator's state.
  ProcessResult checksum = Kvnisp({"checksum", "-q", KVNISP_SAMPLE_FIRMWARE});
  ASSERT_EQ(checksum.exitStatus, 0) << checksum.err;
  std::string expected = checksum.out.substr(0, 4);

  SimRun run{{Product("Tolv-01")}, dir.path() + "/state", ""};
  ProcessResult result = RunInSim(run, {"flash", "--json", KVNISP_SAMPLE_FIRMWARE});
  ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
  JsonValue object = OneJsonObject(result);
  for (const char *key : {"chip", "ids", "vendorId", "productId", "checksum", "checksumHex", "errorCode",
                          "errorMeaning", "durationSeconds", "status", "exitStatus"}) {
    EXPECT_TRUE(object.Has(key)) << key;
  }
  EXPECT_EQ(object.Find("chip")->text, "Tolv-01");
  EXPECT_EQ(object.Find("ids")->text, "1209:0047");
  EXPECT_EQ(object.Find("vendorId")->number, 0x1209);
  EXPECT_EQ(object.Find("productId")->number, 0x0047);
  EXPECT_FALSE(object.Find("bootLoaderIds")->boolean);
  EXPECT_EQ(object.Find("checksumHex")->text, expected);
  EXPECT_EQ(object.Find("errorCode")->number, 0);
  EXPECT_EQ(object.Find("errorMeaning")->text, "no error");
  EXPECT_EQ(object.Find("status")->text, "success");
  // The job's worker pauses 500 ms after the device: a lower bound.
  EXPECT_GE(object.Find("durationSeconds")->number, 0.5);
  // Progress went to standard error, standard output held only the object.
  EXPECT_TRUE(Contains(result.err, "program 100%")) << result.err;
  // The emulated flash now carries the image: its checksum is the image's.
  EXPECT_EQ(StateLine(run.stateDir, "checksum"), "0x" + expected);
}

TEST(KvnispFlash, ProductLeftInItsBootLoaderIsFoundUnderTheBootIds) {
  ScratchDir dir;
  std::vector<uint8_t> data = Pattern(0x100);
  // A .bin image is written as raw bytes, with no hex records.
  std::string image = dir.Write("fw.bin", std::string(data.begin(), data.end()));
  SimRun run{{ProductInBootLoader("Tolv-05")}, dir.path() + "/state", ""};
  ProcessResult result = RunInSim(run, {"flash", "--json", "--chip", "Tolv-05", image});
  ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
  JsonValue object = OneJsonObject(result);
  EXPECT_EQ(object.Find("ids")->text, "1209:7140");
  EXPECT_TRUE(object.Find("bootLoaderIds")->boolean);
  EXPECT_EQ(ReadFile(run.stateDir + "/device0.0/flash.bin"), ExpectedFlash(data, 0x4000));
}

TEST(KvnispFlash, SeveralProductsAreListedNotGuessedAndIndexChooses) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x80)));
  // Two identical products, no state directory, and a traffic log so that any sent report can be
  // detected.
  SimRun run{{Product("Tolv-05"), Product("Tolv-05")}, "", dir.path() + "/traffic.log"};
  ProcessResult refused = RunInSim(run, {"flash", "--chip", "Tolv-05", image});
  EXPECT_EQ(refused.exitStatus, 2) << refused.out << refused.err;
  EXPECT_TRUE(Contains(refused.err, "2 products match")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "\n  #0  user firmware ")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "\n  #1  user firmware ")) << refused.err;
  std::string log = ReadFile(run.logFile);
  // Refusing an ambiguous choice must happen before any set report reaches either node.
  EXPECT_EQ(SetReportsTo(log, "/dev/hidraw0") + SetReportsTo(log, "/dev/hidraw1"), 0) << "nothing may be sent";

  ProcessResult listed = RunInSim(run, {"list", "--chip", "Tolv-05", "--quiet"});
  EXPECT_EQ(listed.exitStatus, 0) << listed.err;
  std::vector<std::string> rows = Lines(listed.out);
  ASSERT_EQ(rows.size(), 2u) << listed.out;
  EXPECT_EQ(rows[0].rfind("#0  user firmware  1209:0047  /dev/hidraw0 ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("#1  user firmware  1209:0047  /dev/hidraw1 ", 0), 0u) << rows[1];

  ProcessResult second = RunInSim(run, {"flash", "--chip", "Tolv-05", "--index", "1", "--quiet", image});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_TRUE(second.out.empty()) << second.out;   // --quiet
  log = ReadFile(run.logFile);
  // Rows follow the node order; row 1 is the second node.
  EXPECT_EQ(SetReportsTo(log, "/dev/hidraw0"), 0);
  // Selecting with --index 1 must send only to the second node, and more than 0x100 / 64 = 4 set
  // reports.
  EXPECT_GT(SetReportsTo(log, "/dev/hidraw1"), 0x100 / 64);

  // Mask 0x04 sets bit 2, which selects product number 2, but only numbers 0 and 1 exist, so exit
  // status 2 follows.
  ProcessResult wide = RunInSim(run, {"flash", "--chip", "Tolv-05", "--mask", "0x04", image});
  EXPECT_EQ(wide.exitStatus, 2);
  EXPECT_TRUE(Contains(wide.err, "selects product 2, but only 2 products match")) << wide.err;
}

// One product in its user firmware, one waiting in its boot loader: both
// count, each is named by its node, serial number or port, and only the
// chosen one hears anything.
TEST(KvnispSelection, BothIdPairsCountAndDeviceChoosesByEachKey) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x80)));
  // Distinct serials and ports let --device be matched by serial number, by port or by node path.
  SimRun run{{Product("Tolv-05", "serial=SN-U,manufacturer=Orvane,name=Pad,port=1-3"),
              ProductInBootLoader("Tolv-05") + ",serial=SN-B,port=1-5.1"},
             "", dir.path() + "/traffic.log"};
  ProcessResult refused = RunInSim(run, {"flash", "--chip", "Tolv-05", image});
  EXPECT_EQ(refused.exitStatus, 2) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "#0  user firmware  1209:0047  /dev/hidraw0")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "#1  boot loader    1209:7140  /dev/hidraw1")) << refused.err;
  // The log stays empty: refusing the ambiguous pair sent nothing at all.
  EXPECT_TRUE(ReadFile(run.logFile).empty());

  ProcessResult listed = RunInSim(run, {"list", "--chip", "Tolv-05", "--json"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  JsonValue object = OneJsonObject(listed);
  const std::vector<JsonValue> &devices = object.Find("devices")->items;
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Find("number")->number, 0);
  EXPECT_EQ(devices[0].Find("mode")->text, "user firmware");
  EXPECT_EQ(devices[0].Find("node")->text, "/dev/hidraw0");
  EXPECT_EQ(devices[0].Find("product")->text, "Pad");
  EXPECT_EQ(devices[0].Find("manufacturer")->text, "Orvane");
  EXPECT_EQ(devices[0].Find("serial")->text, "SN-U");
  EXPECT_EQ(devices[0].Find("port")->text, "1-3");
  EXPECT_EQ(devices[0].Find("reportBytes")->number, 65);
  EXPECT_EQ(devices[1].Find("number")->number, 1);
  EXPECT_EQ(devices[1].Find("mode")->text, "boot loader");
  EXPECT_EQ(devices[1].Find("port")->text, "1-5.1");

  struct Case {
    const char *key;
    const char *programmed;
    const char *untouched;
  };
  // Each case gives a --device key, the node that must receive set reports and the node that must
  // get none.
  for (const Case &c : {Case{"SN-B", "/dev/hidraw1", "/dev/hidraw0"}, Case{"1-3", "/dev/hidraw0", "/dev/hidraw1"},
                        Case{"/dev/hidraw1", "/dev/hidraw1", "/dev/hidraw0"}}) {
    // Removing the log before each run keeps one run's counts from adding to the next.
    std::filesystem::remove(run.logFile);
    ProcessResult result = RunInSim(run, {"flash", "--chip", "Tolv-05", "--device", c.key, "-q", image});
    EXPECT_EQ(result.exitStatus, 0) << c.key << ": " << result.err;
    std::string log = ReadFile(run.logFile);
    EXPECT_GT(SetReportsTo(log, c.programmed), 0) << c.key;
    EXPECT_EQ(SetReportsTo(log, c.untouched), 0) << c.key;
  }
  ProcessResult unknown = RunInSim(run, {"flash", "--chip", "Tolv-05", "--device", "SN-X", image});
  // A key that matches no product gives exit status 4 rather than the ambiguity status 2.
  EXPECT_EQ(unknown.exitStatus, 4) << unknown.err;
  EXPECT_TRUE(Contains(unknown.err, "--device SN-X: no product has this node")) << unknown.err;
}

TEST(KvnispFlash, FailedJobExitsWithFiveAndTellsTheCode) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x40)));
  // The emulator injects a checksum fault at the verify step, which kvnisp reports as code 26 with
  // exit status 5.
  SimRun run{{Product("Tolv-05", "fault=badsum:verify")}, "", ""};
  ProcessResult result = RunInSim(run, {"flash", "--json", "--chip", "Tolv-05", image});
  EXPECT_EQ(result.exitStatus, 5) << result.out << result.err;
  JsonValue object = OneJsonObject(result);
  EXPECT_EQ(object.Find("status")->text, "job-failed");
  EXPECT_EQ(object.Find("errorCode")->number, 26);
  EXPECT_EQ(object.Find("errorMeaning")->text, "the programmed flash's checksum differs from the image's");
  EXPECT_TRUE(Contains(result.err, "upgrade failed: code 26: the programmed flash's checksum differs")) << result.err;
}

TEST(KvnispFlash, NoResetLeavesTheProductInItsBootLoader) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x40)));
  SimRun run{{Product("Tolv-05")}, dir.path() + "/state", ""};
  ProcessResult result = RunInSim(run, {"flash", "--no-reset", "-q", "--chip", "Tolv-05", image});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // --no-reset leaves the emulated product's mode at "boot" after a successful upgrade.
  EXPECT_EQ(StateLine(run.stateDir, "mode"), "boot");
}

TEST(KvnispFlash, ReportsThatDoNotFitTheChipAreExplained) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x40)));
  // An echo device with the product's ids but 8-byte reports; kvnisp refuses it with exit status 4
  // instead of sending.
  SimRun run{{"vid=0x1209,pid=0x0047,report=8,model=echo"}, "", ""};
  ProcessResult result = RunInSim(run, {"flash", "--chip", "Tolv-05", image});
  EXPECT_EQ(result.exitStatus, 4) << result.err;
  EXPECT_TRUE(Contains(result.err, "carries ids 1209:0047 but has no feature report of that length")) << result.err;
}

TEST(KvnispFlash, NodeThatCannotBeOpenedIsAPermissionProblem) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x40)));
  // refuse-rw=1 makes the node fail to open: exit status 6, a permission hint and no set reports.
  SimRun run{{Product("Tolv-05", "refuse-rw=1")}, "", dir.path() + "/traffic.log"};
  ProcessResult result = RunInSim(run, {"flash", "--chip", "Tolv-05", image});
  EXPECT_EQ(result.exitStatus, 6) << result.err;
  EXPECT_TRUE(Contains(result.err, "is present (/dev/hidraw0) but cannot be opened")) << result.err;
  EXPECT_TRUE(Contains(result.err, "permission problem")) << result.err;
  EXPECT_TRUE(Contains(result.err, "60-kvnisp.rules")) << result.err;
  EXPECT_EQ(SetReportsTo(ReadFile(run.logFile), "/dev/hidraw0"), 0);

  // While waiting, the refusal is retried for two seconds before it counts.
  auto start = std::chrono::steady_clock::now();
  ProcessResult waited = RunInSim(run, {"flash", "--wait", "0.1", "--chip", "Tolv-05", image});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(waited.exitStatus, 6) << waited.err;
  EXPECT_GE(seconds, 2.0);

  // list reports the same permission problem with exit status 6.
  ProcessResult listed = RunInSim(run, {"list", "--chip", "Tolv-05"});
  EXPECT_EQ(listed.exitStatus, 6) << listed.out << listed.err;
  EXPECT_TRUE(Contains(listed.err, "60-kvnisp.rules")) << listed.err;
}

// Runs the command on a pseudo-terminal and returns what it wrote there.
std::string RunOnTerminal(const std::vector<std::string> &argv, int &exitStatus) {
  // forkpty gives the child a 100-column, 30-row terminal, so the program draws its bar as it
  // would on a real screen.
  int master = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  // In the child, execv runs argv[0] as a path; if exec fails, _exit(127) leaves without running
  // the test process's exit handlers.
  if (child == 0) {
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::string text;
  // If forkpty fails, the text is empty and exitStatus keeps the caller's value.
  if (child < 0) return text;
  char buffer[4096];
  // Reads until EOF or an error, retrying only EINTR; all output the child wrote is collected
  // before waiting for it.
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;   // EIO once the child side is closed
    }
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal reports -1.
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

TEST(KvnispFlash, TerminalShowsOneRedrawnBarLine) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x200)));
  SimRun run{{Product("Tolv-05")}, "", ""};
  int status = -1;
  std::string screen = RunOnTerminal(SimCommand(run, {"flash", "--chip", "Tolv-05", image}), status);
  EXPECT_EQ(status, 0) << screen;
  // Each redraw starts with a carriage return, and at 100% the bar is 30 '#' characters wide.
  EXPECT_TRUE(Contains(screen, "\r#0 /dev/hidraw0: erase   [")) << screen;
  EXPECT_TRUE(Contains(screen, "\r#0 /dev/hidraw0: program [##############################] 100%  0:0")) << screen;
  EXPECT_TRUE(Contains(screen, "#0 /dev/hidraw0: upgraded: code 0")) << screen;
  // The bar is one line: no line break between its redraws.
  size_t firstBar = screen.find("\r#0 /dev/hidraw0: erase");
  size_t finalBar = screen.find("] 100%  0:0", screen.find("\r#0 /dev/hidraw0: program"));
  ASSERT_NE(firstBar, std::string::npos);
  ASSERT_NE(finalBar, std::string::npos);
  EXPECT_EQ(screen.substr(firstBar, finalBar - firstBar).find('\n'), std::string::npos);
}

// Several products are one job each: every product has its own result, the
// exit status is 0 only when all were upgraded.
TEST(KvnispResults, OneLinePerProductAndAnArrayInJson) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x80)));
  // Two products, the second with the injected checksum fault.
  SimRun run{{Product("Tolv-05"), Product("Tolv-05", "fault=badsum:verify")}, "", ""};
  // Mask 3 sets bits 0 and 1, so both products are flashed; one failure makes the overall exit
  // status 5.
  ProcessResult text = RunInSim(run, {"flash", "--chip", "Tolv-05", "--mask", "3", image});
  EXPECT_EQ(text.exitStatus, 5) << text.out << text.err;
  EXPECT_TRUE(std::regex_search(text.out, std::regex(R"(\n#0 /dev/hidraw0: upgraded: code 0 \(no error\) in \d)")))
      << text.out;
  EXPECT_TRUE(Contains(text.err, "#1 /dev/hidraw1: upgrade failed: code 26: the programmed flash's checksum"))
      << text.err;
  EXPECT_TRUE(Contains(text.out, "#1 /dev/hidraw1: program")) << "the progress names its product";
  // The last standard-output line sums up, here with one of two products upgraded.
  EXPECT_TRUE(Contains(Lines(text.out).back(), "1 of 2 products upgraded")) << text.out;

  ProcessResult json = RunInSim(run, {"flash", "--chip", "Tolv-05", "--mask", "3", "--json", image});
  EXPECT_EQ(json.exitStatus, 5);
  JsonValue object = OneJsonObject(json);
  EXPECT_EQ(object.Find("status")->text, "job-failed");
  const std::vector<JsonValue> &products = object.Find("products")->items;
  ASSERT_EQ(products.size(), 2u);
  struct Expected {
    const char *outcome;
    int code;
    int exitStatus;
  } expected[] = {{"upgraded", 0, 0}, {"failed", 26, 5}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(products[i].Find("outcome")->text, expected[i].outcome);
    EXPECT_EQ(products[i].Find("errorCode")->number, expected[i].code);
    EXPECT_EQ(products[i].Find("exitStatus")->number, expected[i].exitStatus);
    EXPECT_EQ(products[i].Find("node")->text, "/dev/hidraw" + std::to_string(i));
    EXPECT_GE(products[i].Find("durationSeconds")->number, 0.5);   // the worker's pause after the device
  }
}

// Gang programming: one process per product, all at once; the failing one
// does not stop the others.
TEST(KvnispParallel, ThreeProductsOneOfWhichFails) {
  ScratchDir dir;
  std::vector<uint8_t> data = Pattern(0x400);
  std::string image = dir.Write("fw.hex", HexText(0, data));
  // Three products: one good, one with the verify fault and one in its boot loader, all flashed in
  // parallel.
  SimRun run{{Product("Tolv-05"), Product("Tolv-05", "fault=badsum:verify"), ProductInBootLoader("Tolv-05")},
             dir.path() + "/state", ""};
  // The JSON array keeps product order, and the failure of #1 does not stop #2 from being
  // upgraded.
  std::string trace = dir.path() + "/trace.txt";
  ProcessResult result =
      RunInSim(run, {"flash", "--chip", "Tolv-05", "--all", "--parallel", "--json", "--trace", trace, image});
  EXPECT_EQ(result.exitStatus, 5) << result.out << result.err;
  JsonValue object = OneJsonObject(result);
  const std::vector<JsonValue> &products = object.Find("products")->items;
  ASSERT_EQ(products.size(), 3u);
  EXPECT_EQ(products[0].Find("outcome")->text, "upgraded");
  EXPECT_EQ(products[1].Find("outcome")->text, "failed");
  EXPECT_EQ(products[1].Find("errorCode")->number, 26);
  EXPECT_EQ(products[2].Find("outcome")->text, "upgraded");
  EXPECT_EQ(products[2].Find("mode")->text, "boot loader");
  EXPECT_EQ(ReadFile(run.stateDir + "/device0.0/flash.bin"), ExpectedFlash(data, 0x4000));
  EXPECT_EQ(ReadFile(run.stateDir + "/device2.0/flash.bin"), ExpectedFlash(data, 0x4000));
  // Each member traced its own product; the jobs overlapped in time.
  std::map<std::string, std::pair<double, double>> spans;   // label -> first, last time
  // Trace lines start with a time and a product label; lines starting with '#' are headers and are
  // skipped.
  for (const std::string &line : Lines(ReadFile(trace))) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double time = 0;
    std::string label;
    fields >> time >> label;
    // try_emplace records the first time for a new label; later lines for that label only move its
    // last time.
    auto [it, fresh] = spans.try_emplace(label, time, time);
    if (!fresh) it->second.second = time;
  }
  ASSERT_EQ(spans.size(), 3u);
  // Two spans overlap when each starts before the other ends: #0 and #2 are checked both ways, and
  // #1 must start before #0 ends.
  EXPECT_LT(spans["#0"].first, spans["#2"].second);
  EXPECT_LT(spans["#2"].first, spans["#0"].second);
  EXPECT_LT(spans["#1"].first, spans["#0"].second);
}

// Ctrl-C during a job: the first is explained and the job goes on; the
// second abandons it with the recovery hint. SIGTERM ends at once with 143.
// Before anything was sent, one Ctrl-C ends kvnisp without that warning.
TEST(KvnispInterrupt, TwoStepCtrlCAndSigterm) {
  ScratchDir dir;
  // 512 data reports: the program run outlasts the replies to the signals,
  // also in the sanitizer builds.
  std::vector<uint8_t> data = Pattern(0x8000);
  std::string image = dir.Write("fw.hex", HexText(0, data));
  SimRun run{{Product("Tolv-01")}, dir.path() + "/state", ""};
  const std::vector<std::string> flash = SimCommand(run, {"flash", image});

  // A single SIGINT while programming lets the job finish with exit status 0; the default chip's
  // flash here is 0x40000 bytes.
  ProcessResult once = RunProcessWithSignals(flash, {{"/dev/hidraw0: program ", SIGINT}});
  EXPECT_EQ(once.exitStatus, 0) << once.err;
  EXPECT_TRUE(Contains(once.err, "Press Ctrl-C again to abandon it")) << once.err;
  EXPECT_TRUE(Contains(once.out, "#0 /dev/hidraw0: upgraded")) << once.out;
  EXPECT_EQ(ReadFile(run.stateDir + "/device0.0/flash.bin"), ExpectedFlash(data, 0x40000));

  ProcessResult twice = RunProcessWithSignals(flash, {{"/dev/hidraw0: program ", SIGINT}, {"Ctrl-C again", SIGINT}});
  // 130 is 128 plus SIGINT's number 2, and 143 below is 128 plus SIGTERM's 15. Both interrupted
  // runs leave the product in its boot loader.
  EXPECT_EQ(twice.exitStatus, 130) << twice.out << twice.err;
  EXPECT_TRUE(Contains(twice.err, "/dev/hidraw0 may be left in its boot loader")) << twice.err;
  EXPECT_TRUE(Contains(twice.err, "Run 'kvnisp flash' again")) << twice.err;
  EXPECT_EQ(StateLine(run.stateDir, "mode"), "boot");

  ProcessResult terminated = RunProcessWithSignals(flash, {{"/dev/hidraw0: program ", SIGTERM}});
  EXPECT_EQ(terminated.exitStatus, 143) << terminated.err;
  EXPECT_TRUE(Contains(terminated.err, "may be left in its boot loader")) << terminated.err;

  // Only an echo device with other ids, so kvnisp is still waiting when the signal arrives and has
  // sent nothing.
  SimRun nothing{{"vid=0x1234,pid=0x0001,report=64,model=echo"}, "", ""};
  ProcessResult early =
      RunProcessWithSignals(SimCommand(nothing, {"flash", "--wait", "60", image}), {{"waiting up to", SIGINT}});
  EXPECT_EQ(early.exitStatus, 130) << early.err;
  EXPECT_TRUE(Contains(early.err, "before anything was sent")) << early.err;
  EXPECT_FALSE(Contains(early.err, "boot loader")) << early.err;
}

// A file cut short, data beyond the chip's flash or no data: refused
// before the product hears anything, unless --force.
TEST(KvnispImageChecks, RefusedBeforeTheProductIsTouched) {
  ScratchDir dir;
  std::string full = HexText(0, Pattern(0x40));
  // The cut file ends just before the end-of-file record ":00000001FF".
  std::string cut = dir.Write("cut.hex", full.substr(0, full.rfind(":00000001FF")));
  // Data at 0x30000 lies past the chip's 0x4000-byte flash, so the last address is 0x3000F.
  std::string far = dir.Write("far.hex", HexText(0x30000, Pattern(0x10)));
  // A file holding only the end-of-file record has no data.
  std::string empty = dir.Write("empty.hex", ":00000001FF\r\n");
  SimRun run{{Product("Tolv-05")}, "", dir.path() + "/traffic.log"};
  struct Case {
    std::string file;
    const char *says;
  };
  for (const Case &c : {Case{cut, "probably cut short"}, Case{far, "up to address 0x3000F, beyond the 0x4000 (16384) bytes"},
                        Case{empty, "holds no data records"}}) {
    // Each bad image gives exit status 3 and an empty traffic log.
    ProcessResult refused = RunInSim(run, {"flash", "--chip", "Tolv-05", c.file});
    EXPECT_EQ(refused.exitStatus, 3) << c.file << refused.err;
    EXPECT_TRUE(Contains(refused.err, c.says)) << refused.err;
    EXPECT_TRUE(ReadFile(run.logFile).empty()) << c.file;
  }
  // --force accepts the cut file with a warning on standard error, and reports are then sent.
  ProcessResult forced = RunInSim(run, {"flash", "--chip", "Tolv-05", "--force", "-q", cut});
  EXPECT_EQ(forced.exitStatus, 0) << forced.err;
  EXPECT_TRUE(Contains(forced.err, "warning: ")) << forced.err;
  EXPECT_GT(SetReportsTo(ReadFile(run.logFile), "/dev/hidraw0"), 0);
}

// A protection level is written only when confirmed, and the result says
// which word went into the chip.
TEST(KvnispSafety, ProtectionNeedsConfirmationAndIsReported) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x40)));
  SimRun run{{Product("Tolv-05")}, dir.path() + "/state", dir.path() + "/traffic.log"};
  ProcessResult refused = RunInSim(run, {"flash", "--chip", "Tolv-05", "--security", "1", image});
  EXPECT_EQ(refused.exitStatus, 2) << refused.err;
  // Without --yes, a protection level is refused with exit status 2 before anything is sent.
  EXPECT_TRUE(Contains(refused.err, "protection level 1 (protection word 0x5A5A) protects the chip's flash and needs "
                                    "confirmation")) << refused.err;
  EXPECT_TRUE(ReadFile(run.logFile).empty());

  ProcessResult confirmed = RunInSim(run, {"flash", "--chip", "Tolv-05", "--security", "1", "--yes", image});
  EXPECT_EQ(confirmed.exitStatus, 0) << confirmed.err;
  EXPECT_TRUE(Contains(Lines(confirmed.out).back(), "upgraded: code 0 (no error) in ")) << confirmed.out;
  EXPECT_TRUE(Contains(Lines(confirmed.out).back(), ", protection word 0x5A5A (level 1) written")) << confirmed.out;
  // After confirmation, the emulator's state holds the protection word that was written.
  EXPECT_EQ(StateLine(run.stateDir, "security"), "0x5A5A");
}

// --trace: every report of the job, as the emulated product saw it, with
// the boot-entry report first; -v names the steps.
TEST(KvnispDiagnostics, TraceAndVerbose) {
  ScratchDir dir;
  std::string image = dir.Write("fw.hex", HexText(0, Pattern(0x40)));
  SimRun run{{Product("Tolv-05"), "vid=0x1234,pid=0x0001,report=64,model=echo"}, "", dir.path() + "/traffic.log"};
  std::string trace = dir.path() + "/trace.txt";
  ProcessResult result = RunInSim(run, {"flash", "--chip", "Tolv-05", "-v", "--trace", trace, image});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::string> lines = Lines(ReadFile(trace));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("# kvnisp trace", 0), 0u);
  // The line after the header must be exactly this report, ending with 56 zero bytes.
  const std::regex first(R"(\d+\.\d{6} #0 sent 65 00 5c 13 e0 7b 22 d9 a4 6f( 00){56})");
  EXPECT_TRUE(std::regex_match(lines[1], first)) << lines[1];
  int sent = 0, received = 0;
  for (const std::string &line : lines) {
    // Each report the trace records as sent to #0 must match one set report in the emulator's log,
    // so the counts are equal.
    sent += Contains(line, " #0 sent 65 ");
    received += Contains(line, " #0 received ");
  }
  std::string log = ReadFile(run.logFile);
  EXPECT_EQ(sent, SetReportsTo(log, "/dev/hidraw0"));
  EXPECT_GT(received, 0);

  // Verbose output must name the skipped echo device, the kept and chosen product, its library row
  // and the start of each phase.
  for (const char *step : {"/dev/hidraw1 (1234:0001, 0003:1234:0001.0002): skipped, not the ids looked for",
                           "/dev/hidraw0 (1209:0047, 0003:1209:0047.0001): kept as #0", "chosen: #0 /dev/hidraw0",
                           "#0 /dev/hidraw0: the library lists 0003:1209:0047.0001 as row 0 of 1",
                           "#0 /dev/hidraw0: erase from ", "#0 /dev/hidraw0: program from ",
                           "#0 /dev/hidraw0: job finished after "}) {
    EXPECT_TRUE(Contains(result.err, step)) << step << "\n" << result.err;
  }
}

}  // namespace
}  // namespace kvnisp::testing
