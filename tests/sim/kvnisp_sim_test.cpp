// kvnisp-sim as a user runs it: from a shell without the preload, with a
// host program that meets the emulated products through the exports.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Outcome of one shell run. status stays -1 when popen fails or the shell does not exit normally.
// out holds only the command's standard output, because popen reads stdout and stderr goes to the
// test's own stderr.
struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs a shell command line with the preload out of the environment, so
// that kvnisp-sim has to set it up itself.
ShellRun Shell(const std::string &command) {
  // Prefixing env -u removes LD_PRELOAD only for this command line, so the test process keeps its
  // own environment.
  const std::string line = "env -u LD_PRELOAD " + command;
  ShellRun run;
  std::FILE *pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.out += buffer.data();
  const int status = ::pclose(pipe);
  // pclose gives a wait status. A normal exit yields its exit code. Any other end, such as the
  // shell being killed, is folded into -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Both paths come from KVNISP_SIM_PATH and HOST_PROBE_PATH, which the build must define for this
// file to compile.
const std::string kSim = KVNISP_SIM_PATH;
const std::string kProbe = HOST_PROBE_PATH;

class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/kvnisp-sim-test.XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  // remove_all deletes the whole tree, including any logs and state folders the emulator wrote
  // into it.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Three products are plugged: two with 1209:0047 and one with 1209:7140. The first has a keyboard
// and a 64-byte interface (hidraw0, hidraw1), the second an 8-byte interface. The probe counts one
// match, hidraw1, whose HID name ends in .0002. The keyboard and the 8-byte interface are not
// counted.
TEST(KvnispSim, AHostFindsNamesAndExchangesReportsThroughTheExports) {
  TempDir dir;
  const std::string log = dir.path() + "/traffic.log";
  const ShellRun run = Shell(kSim + " --log " + log +
                        " --device vid=0x1209,pid=0x0047,report=keyboard+64"
                        " --device vid=0x1209,pid=0x0047,report=8"
                        " --device vid=0x1209,pid=0x7140 -- " +
                        kProbe + " Tolv-01 1209 0047 0102030405060708");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "count 1\n"
            "name 0 0003:1209:0047.0002\n"
            "read 0102030405060708\n");

  const std::string traffic = ReadFile(log);
  // The logged set is 65 bytes: report id 00, the eight given bytes, then 56 zero bytes (112 hex
  // digits). 1 + 8 + 56 = 65.
  EXPECT_NE(traffic.find(" /dev/hidraw1 set 65 000102030405060708" + std::string(112, '0') + "\n"),
            std::string::npos)
      << traffic;
  // With no model= the device echoes, so the get returns the same bytes the set wrote.
  EXPECT_NE(traffic.find(" /dev/hidraw1 get 65 000102030405060708"), std::string::npos) << traffic;
}

TEST(KvnispSim, ModelOptionsReachTheModel) {
  // model= and answers= in the --device text reach the scripted model. Only three bytes are
  // scripted, yet the probe asks for four.
  const ShellRun run = Shell(kSim + " --device vid=0x1209,pid=0x0047,report=8,model=scripted,answers=A1A2A3 -- " +
                        kProbe + " Vrel-32 1209 0047 00000000");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("read A1A2A300\n"), std::string::npos) << run.out;  // a short answer reads zeros
}

TEST(KvnispSim, An8BitProductSpeaksItsChipsReportLength) {
  TempDir dir;
  // No report= given: the product's reports are Vrel-24's 9 bytes, which the
  // library looks for once Vrel-24 is selected.
  const std::string device = " --device vid=0x1209,pid=0x0047,model=product,chip=Vrel-24,mode=boot,variant=1 -- ";
  // Without --state-dir each run starts from the product as the --device text describes it.
  const ShellRun version = Shell(kSim + device + kProbe + " Vrel-24 1209 0047 01AA550000000000");
  ASSERT_EQ(version.status, 0) << version.out;
  EXPECT_NE(version.out.find("read 01AA550000020001\n"), std::string::npos) << version.out;

  // The same device text with --state-dir, so what the command changes is written to disk under
  // the device's folder.
  const ShellRun back = Shell(kSim + " --state-dir " + dir.path() + device + kProbe +
                              " Vrel-24 1209 0047 07AA550000000000");
  ASSERT_EQ(back.status, 0) << back.out;
  EXPECT_NE(back.out.find("read 0000000000000000\n"), std::string::npos) << back.out;
  // The first 23 characters are "chip Vrel-24\n" (13) plus "mode user\n" (10). The command
  // therefore left the product in user mode, and the saved state shows it.
  EXPECT_EQ(ReadFile(dir.path() + "/device0.0/state.txt").substr(0, 23), "chip Vrel-24\nmode user\n");
  // 0x2800 is 10240 bytes of flash image.
  EXPECT_EQ(std::filesystem::file_size(dir.path() + "/device0.0/flash.bin"), 0x2800u);

  // Vrel-05 speaks 65-byte reports: the short command arrives padded, the
  // answer comes in the first data bytes.
  const ShellRun longReports = Shell(kSim + " --device vid=0x1209,pid=0x0047,model=product,chip=Vrel-05,mode=boot -- " +
                                     kProbe + " Vrel-05 1209 0047 01AA550000000000");
  ASSERT_EQ(longReports.status, 0) << longReports.out;
  EXPECT_NE(longReports.out.find("read 01AA5500000A0000\n"), std::string::npos) << longReports.out;
}

TEST(KvnispSim, FaultKnobsFromTheCommandLine) {
  const ShellRun run = Shell(kSim + " --device vid=0x1209,pid=0x0047,fail-set=1:EIO -- " + kProbe +
                        " Tolv-01 1209 0047 01");
  // fail-set=1:EIO fails the first set with EIO. The probe exits with 6 and the emulator passes
  // that status on.
  EXPECT_EQ(run.status, 6) << run.out;  // the write failed
}

TEST(KvnispSim, TheExitStatusIsTheCommands) {
  // The emulator exits with its command's status. A command killed by SIGTERM gives 128 + 15 =
  // 143, and a command that cannot be run gives 127, as a shell would report them.
  EXPECT_EQ(Shell(kSim + " --device vid=1,pid=2 -- sh -c 'exit 7'").status, 7);
  EXPECT_EQ(Shell(kSim + " --device vid=1,pid=2 -- true").status, 0);
  EXPECT_EQ(Shell(kSim + " --device vid=1,pid=2 -- sh -c 'kill -TERM $$'").status, 128 + 15);
  EXPECT_EQ(Shell(kSim + " --device vid=1,pid=2 -- /nonexistent/command 2>/dev/null").status, 127);
}

TEST(KvnispSim, TheCommandSeesOnlyTheEmulatedNodes) {
  // keyboard+8 makes one product with two interfaces, so the command's /sys/class/hidraw lists
  // exactly hidraw0 and hidraw1 and none of the host's real nodes.
  const ShellRun run = Shell(kSim + " --device vid=1,pid=2,report=keyboard+8 -- sh -c 'ls /sys/class/hidraw'");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "hidraw0\nhidraw1\n");
}

TEST(KvnispSim, UsageErrorsAndHelp) {
  // Each usage error exits with 2: no arguments, a device but no command, a command but no device,
  // vendor id 0, and an unknown option.
  EXPECT_EQ(Shell(kSim + " 2>/dev/null").status, 2);
  EXPECT_EQ(Shell(kSim + " --device vid=1,pid=2 2>/dev/null").status, 2);
  EXPECT_EQ(Shell(kSim + " -- true 2>/dev/null").status, 2);
  EXPECT_EQ(Shell(kSim + " --device vid=0,pid=2 -- true 2>/dev/null").status, 2);
  EXPECT_EQ(Shell(kSim + " --bogus -- true 2>/dev/null").status, 2);
  // --help exits 0 and has to mention every option, key and model name listed below.
  const ShellRun help = Shell(kSim + " --help");
  EXPECT_EQ(help.status, 0);
  for (const char *word : {"--device", "--log", "--state-dir", "report=", "fail-set=", "unplug-after=",
                           "refuse-rw=", "echo", "scripted", "answers loop"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

// Folders are named device<product>.<interface>. Only interfaces that carry a model get one: the
// 64 and 8 interfaces of product 0, and the single default interface of product 1.
TEST(KvnispSim, EachModelGetsItsOwnStateFolder) {
  TempDir dir;
  const ShellRun run = Shell(kSim + " --state-dir " + dir.path() +
                        " --device vid=1,pid=2,report=keyboard+64+8 --device vid=1,pid=3 -- true");
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/device0.1"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/device0.2"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/device1.0"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/device0.0"));  // the keyboard has no model
}

}  // namespace
