#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include "components/nexora_engine.h"
#include "components/nexora_session.h"
#include "tool/headless_run.h"
#include "tool/tool_options.h"
#include "tool/window/form1.h"
#include "tool/window/headless_png.h"

namespace {

using namespace nexora;

const char *const ProgramName = "nexora-blob-histogram";
constexpr int UsageStatus = 2;
constexpr int FailureStatus = 1;

// Qt reads only the program's name: the arguments are ours.
int qtArgumentCount = 1;

bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("QT_QPA_PLATFORM") != nullptr;
}

int RunPng(const TToolOptions &options, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(qtArgumentCount, argv);
  return RunHeadlessWithPng(options, std::cout, std::cerr);
}

// The window; each file given runs once it shows, as if chosen in the dialog. Fails when
// any run was ended by an error (shown in a message box as it happened). With a screenshot
// path the window saves its image after the runs and closes; it needs no display then.
int RunWindow(const TToolOptions &options, char **argv) {
  const bool screenshot = !options.screenshotPath.empty();
  if (screenshot && !HasDisplay()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  if (!HasDisplay()) {
    std::cerr << ProgramName << ": no display (DISPLAY and WAYLAND_DISPLAY are unset); use --headless\n";
    return FailureStatus;
  }
  QApplication application(qtArgumentCount, argv);
  if (!options.passwords.empty()) {
    DefaultSession().Open();
    for (const std::string &password : options.passwords) {
      DefaultSession().AddPassword(password);
    }
  }
  TForm1 Form1;
  if (screenshot) {
    Form1.ShowError = [](const std::string &message) { std::cerr << message << "\n"; };
  }
  Form1.show();
  bool saved = true;
  QTimer::singleShot(0, &Form1, [&] {
    for (const std::string &file : options.files) {
      Form1.RunFile(file);
    }
    if (screenshot) {
      // The charts' replots are queued: let them happen before the window is grabbed.
      QCoreApplication::processEvents();
      saved = Form1.grab().save(QString::fromStdString(options.screenshotPath), "PNG");
      if (!saved) {
        std::cerr << ProgramName << ": cannot write " << options.screenshotPath << "\n";
      }
      application.quit();
    }
  });
  const int status = application.exec();
  return status != 0 || !saved || Form1.FailedRuns() > 0 ? FailureStatus : 0;
}

} // namespace

int main(int argc, char **argv) {
  TToolOptions options;
  try {
    options = ParseToolArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const TUsageError &error) {
    std::cerr << ProgramName << ": " << error.what() << "\nTry '" << ProgramName << " --help'.\n";
    return UsageStatus;
  }
  if (options.help) {
    std::cout << ToolHelpText();
    return 0;
  }
  if (options.version) {
    std::cout << ToolVersionText();
    return 0;
  }
  if (options.headless && options.pngPath.empty()) {
    return RunHeadless(options, std::cout, std::cerr);
  }
  if (options.headless) {
    return RunPng(options, argv);
  }
  return RunWindow(options, argv);
}
