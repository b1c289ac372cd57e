// KavrinUpgradeTool: the application object. It starts the graphics
// services, runs the one window and ends when the window closes. No settings
// are kept, every start opens its own window; the command line knows only
// --help and --version, which answer without a window.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "main_window.h"

namespace kvn::app {

class CKavrinUpgradeToolApp {
 public:
  // The instance initialisation: false means the process ends here.
  bool InitInstance() {
    g_set_prgname(kApplicationId);
    g_set_application_name(kWindowTitle);
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fputs("KavrinUpgradeTool: cannot open the display\n", stderr);
      exitCode_ = 1;
      return false;
    }
    {
      CKavrinUpgradeToolDlg dialog;
      dialog.DoModal();
    }
    return false;
  }

  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_ = 0;
};

}  // namespace kvn::app

#ifndef KVN_APP_VERSION
#define KVN_APP_VERSION "0"
#endif

namespace {

constexpr const char kUsage[] =
    "Usage: KavrinUpgradeTool [--help | --version]\n"
    "\n"
    "Opens the upgrade window: its start control writes the firmware the\n"
    "application carries into the ORVANE product over USB, through the ISP library\n"
    "libKvnHidLib.so beside the application. For scripts and factory lines see\n"
    "kvnisp(1).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

// The answer to the command line, or -1 when the window is to open.
int AnswerCommandLine(int argc, char **argv) {
  if (argc < 2) return -1;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("KavrinUpgradeTool %s\n", KVN_APP_VERSION);
    return 0;
  }
  std::fprintf(stderr, "KavrinUpgradeTool: unknown option '%s'\nTry 'KavrinUpgradeTool --help'.\n", argv[1]);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (int status = AnswerCommandLine(argc, argv); status >= 0) return status;
  kvn::app::CKavrinUpgradeToolApp app;
  app.InitInstance();
  return app.ExitCode();
}
