#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QtGlobal>

#include "components/nexora_engine.h"
#include "components/nexora_session.h"
#include "tool/headless_run.h"
#include "tool/interrupt_signal.h"
#include "tool/private_runtime_dir.h"
#include "tool/tool_options.h"
#include "tool/window/form1.h"
#include "tool/window/headless_png.h"

namespace {

using namespace nexora;

constexpr int UsageStatus = 2;
constexpr int FailureStatus = 1;

// Qt reads only the program's name: the arguments are ours.
int qtArgumentCount = 1;

// What Qt's offscreen platform says of what only a visible window could do: no fault of
// ours or the user's, so it is kept off standard error. Every other message passes.
const char *const OffscreenNotes[] = {"This plugin does not support propagateSizeHints()"};

QtMessageHandler passedOn = nullptr;

void KeepOffscreenNotesQuiet(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  for (const char *note : OffscreenNotes) {
    if (type == QtWarningMsg && message == QLatin1String(note)) {
      return;
    }
  }
  passedOn(type, context, message);
}

// Readies the process for Qt: a usable runtime directory while it lives, and the message
// filter above. Make it before the QApplication.
class TQtQuiet {
public:
  TQtQuiet() { passedOn = qInstallMessageHandler(&KeepOffscreenNotesQuiet); }
  ~TQtQuiet() { qInstallMessageHandler(passedOn); }
  TQtQuiet(const TQtQuiet &) = delete;
  TQtQuiet &operator=(const TQtQuiet &) = delete;

private:
  TPrivateRuntimeDir runtimeDir_;
};

bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("QT_QPA_PLATFORM") != nullptr;
}

// Whether the platform Qt runs on shows windows to anyone.
bool WindowsCanBeSeen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// An error line on standard error: the program, the file when there is one, the message.
void PrintError(const std::string &file, const std::string &message) {
  std::cerr << ToolProgramName << ": ";
  if (!file.empty()) {
    std::cerr << file << ": ";
  }
  std::cerr << message << '\n';
}

// While it lives, a table that asks the default session for a password it was not given
// is refused at once (Continue false): where the window cannot be seen, nobody could
// answer a prompt. Gives the handler it replaced (the window's prompt) back when
// destroyed, so it must end before the window does.
class TPasswordRefusal {
public:
  TPasswordRefusal() : replaced_(std::move(DefaultSession().OnPassword)) {
    DefaultSession().OnPassword = [](TNEXORASession &, bool &Continue) { Continue = false; };
  }
  ~TPasswordRefusal() { DefaultSession().OnPassword = std::move(replaced_); }
  TPasswordRefusal(const TPasswordRefusal &) = delete;
  TPasswordRefusal &operator=(const TPasswordRefusal &) = delete;

private:
  TPasswordEvent replaced_;
};

int RunPng(const TToolOptions &options, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const TQtQuiet quiet;
  QApplication application(qtArgumentCount, argv);
  return RunHeadlessWithPng(options, std::cout, std::cerr);
}

// The runs without a window: Ctrl-C stops them cleanly, and a terminal shows progress.
int RunWithoutWindow(TToolOptions options, char **argv) {
  options.progress = ::isatty(STDERR_FILENO) != 0;
  const TInterruptCatcher interrupts;
  return options.pngPath.empty() ? RunHeadless(options, std::cout, std::cerr) : RunPng(options, argv);
}

// The window; each file given runs once it shows, as if chosen in the dialog. Fails when
// any run was ended by an error (shown in a message box as it happened). Where the window
// cannot be seen (a screenshot, or an offscreen platform) it closes after the runs, errors
// go to standard error and a password that was not given is refused at once. With a
// screenshot path the window saves its image after the runs; it needs no display then.
int RunWindow(const TToolOptions &options, char **argv) {
  const bool screenshot = !options.screenshotPath.empty();
  if (screenshot && !HasDisplay()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  if (!HasDisplay()) {
    PrintError("", "no display (DISPLAY and WAYLAND_DISPLAY are unset); use --headless");
    return FailureStatus;
  }
  const TQtQuiet quiet;
  QApplication application(qtArgumentCount, argv);
  AddDefaultPasswords(options.passwords);
  const bool unseen = screenshot || !WindowsCanBeSeen();
  // A window a person uses keeps its size and place and the last folder between sessions;
  // an unseen one always starts as designed, so that its images are alike.
  TForm1 Form1(unseen ? TWindowSettings::Ignore : TWindowSettings::Remember);
  std::optional<TPasswordRefusal> refusal;
  std::string runningFile;
  if (unseen) {
    refusal.emplace();
    Form1.ShowError = [&runningFile](const std::string &message) { PrintError(runningFile, message); };
  }
  Form1.show();
  bool saved = true;
  QTimer::singleShot(0, &Form1, [&] {
    for (const std::string &file : options.files) {
      runningFile = file;
      Form1.RunFile(file);
    }
    runningFile.clear();
    if (screenshot) {
      // The charts' replots are queued: let them happen before the window is grabbed.
      QCoreApplication::processEvents();
      saved = Form1.grab().save(QString::fromStdString(options.screenshotPath), "PNG");
      if (!saved) {
        PrintError(options.screenshotPath, "cannot write the image");
      }
    }
    if (unseen) {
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
    const char *environmentPassword = std::getenv(ToolPasswordVariable);
    options = ParseToolArguments(std::vector<std::string>(argv + 1, argv + argc),
                                 environmentPassword != nullptr ? std::optional<std::string>(environmentPassword)
                                                                : std::nullopt);
  } catch (const TUsageError &error) {
    std::cerr << ToolProgramName << ": " << error.what() << "\nTry '" << ToolProgramName << " --help'.\n";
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
  try {
    return options.headless ? RunWithoutWindow(options, argv) : RunWindow(options, argv);
  } catch (const std::exception &error) {
    PrintError("", error.what());
    return FailureStatus;
  }
}
