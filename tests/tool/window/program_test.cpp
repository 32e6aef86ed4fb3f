// The program nexora-blob-histogram run as a process: its images and exit statuses, its
// error lines and passwords, a standard error clean of Qt's warnings, progress on a
// terminal and Ctrl-C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>
#include <nlohmann/json.hpp>

#include "cursor/blob_handles.h"
#include "tool/window/form1.h"
#include "tool/window/window_test_support.h"

namespace nexora {
namespace {

using testing::TShotsTables;
using TJson = nlohmann::ordered_json;

// How long a run of the program may take before it counts as hung and is killed; only a
// guard against a hang, far beyond what any run here needs.
constexpr int HangSeconds = 20;
// The exit status of `timeout -s KILL` when it had to kill the program.
constexpr int KilledByTimeout = 128 + SIGKILL;

// Test paths hold no single quote.
std::string Quoted(const std::string &text) { return "'" + text + "'"; }

std::string ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct TProgramResult {
  int status;
  std::string out;
  std::string err;
};

// How the program is started besides its arguments.
struct TProgramSetting {
  std::string folder{};                   // its working folder; empty: the test's
  std::vector<std::string> environment{}; // "NAME=value" sets a variable, "NAME" unsets it
};

// Runs the program (killed after HangSeconds), standard input empty and standard output
// and error into files next to `scratch`.
TProgramResult RunProgram(const std::vector<std::string> &arguments, const std::string &scratch,
                          const TProgramSetting &setting = {}) {
  std::string command;
  if (!setting.folder.empty()) {
    command += "cd " + Quoted(setting.folder) + " && ";
  }
  command += "env";
  for (const std::string &variable : setting.environment) {
    command += variable.find('=') == std::string::npos ? " -u " + variable : " " + Quoted(variable);
  }
  command += " timeout -s KILL " + std::to_string(HangSeconds) + " " + BLOB_HISTOGRAM_PROGRAM;
  for (const std::string &argument : arguments) {
    command += " " + Quoted(argument);
  }
  const std::string out = scratch + ".out";
  const std::string err = scratch + ".err";
  command += " </dev/null >" + Quoted(out) + " 2>" + Quoted(err);
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

TEST(BlobHistogramProgram, WritesThePngOfTheRequestedSizeAndExitsByTheRunsOutcome) {
  TShotsTables tables;
  const std::string table = tables.Create("shots", {0, 100, 600, 20000}, {10, 0, 20, 30});
  const std::string scratch = tables.Path("output");
  struct TCase {
    std::string name;
    std::vector<std::string> arguments;
    int status;
    int width, height; // of the PNG written; 0: none expected
  };
  const std::string png = tables.Path("chart.png");
  // A screenshot is as large as the window the program opens.
  const QSize window = [] {
    TForm1 form;
    form.show();
    return form.grab().size();
  }();
  const std::vector<TCase> cases = {
      {"default size", {"--headless", "--png", png, table}, 0, 903, 480},
      {"chosen size", {"--headless", "--png", png, "--size", "640x360", table}, 0, 640, 360},
      {"a failed run", {"--headless", "--png", png, table, tables.Path("missing.dat")}, 1, 903, 480},
      {"without a PNG", {"--headless", table}, 0, 0, 0},
      {"a failed run without a PNG", {"--headless", tables.Path("missing.dat")}, 1, 0, 0},
      {"--png without --headless", {"--png", png, table}, 2, 0, 0},
      {"--size without --png", {"--headless", "--size", "640x360", table}, 2, 0, 0},
      {"an unreadable password file", {"--headless", "--password-file", tables.Path("nothing"), table}, 2, 0, 0},
      {"an unknown option", {"--no-such-option"}, 2, 0, 0},
      {"help", {"--help"}, 0, 0, 0},
      {"the window's screenshot", {"--screenshot", png, table}, 0, window.width(), window.height()},
      {"a screenshot after a failed run",
       {"--screenshot", png, tables.Path("missing.dat")},
       1,
       window.width(),
       window.height()},
      {"a screenshot without files", {"--screenshot", png}, 2, 0, 0},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    std::remove(png.c_str());
    const TProgramResult result = RunProgram(test.arguments, scratch);
    EXPECT_EQ(result.status, test.status) << result.err;
    const QImage image(QString::fromStdString(png));
    if (test.width == 0) {
      EXPECT_TRUE(image.isNull());
    } else {
      EXPECT_EQ(image.size(), QSize(test.width, test.height));
    }
    if (test.status == 2) {
      EXPECT_TRUE(result.err.starts_with("nexora-blob-histogram: ")) << result.err;
    }
  }
}

// Every error line names the program and the file as the user gave it.
TEST(BlobHistogramProgram, ErrorLinesNameTheProgramAndTheFileAsGiven) {
  TShotsTables tables;
  const std::string table = tables.Create("shots", {100, 200}, {0, 5});
  const std::string scratch = tables.Path("output");
  const std::string png = tables.Path("shot.png");
  const std::string nowhere = tables.Path("no/such/folder/shot.png");
  const std::string folder = tables.Path("");
  const std::string missing = "NEXORA Engine Error # 11010 ";
  const std::string unwritable = "cannot write the image";
  struct TCase {
    std::vector<std::string> arguments;
    std::string file;  // as the line names it
    std::string error; // what the line begins with after the file
  };
  for (const TCase &test : std::vector<TCase>{
           {{"--headless", "missing.dat"}, "missing.dat", missing},
           {{"--headless", "--json", "./missing.dat"}, "./missing.dat", missing},
           {{"--headless", "--png", png, "missing.dat"}, "missing.dat", missing},
           {{"--screenshot", png, "missing.dat"}, "missing.dat", missing},
           {{"--headless", "--png", nowhere, table}, nowhere, unwritable},
           {{"--screenshot", nowhere, table}, nowhere, unwritable},
       }) {
    SCOPED_TRACE(test.arguments.front() + " " + test.file);
    const TProgramResult result = RunProgram(test.arguments, scratch, {.folder = folder});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("nexora-blob-histogram: " + test.file + ": " + test.error)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// Where nobody can see the window, a table whose password was not given (or a wrong one)
// fails at once with the engine's message instead of waiting on an unseen prompt; the
// right password from any source opens it.
TEST(BlobHistogramProgram, AnEncryptedTableWithoutItsPasswordFailsAtOnceWithoutAVisibleWindow) {
  TShotsTables tables;
  const std::string table = tables.Create("vault", {100, 200}, {0, 5}, "opensesame");
  const std::string scratch = tables.Path("output");
  const std::string rightFile = tables.Path("right.txt");
  std::ofstream(rightFile) << "opensesame\n";
  const std::string png = tables.Path("shot.png");
  const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {
      {"headless", {"--headless"}},
      {"headless json", {"--headless", "--json"}},
      {"headless png", {"--headless", "--png", png}},
      {"screenshot", {"--screenshot", png}},
      // The window on the offscreen platform, which the tests' environment chooses.
      {"offscreen window", {}},
  };
  struct TPasswords {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int status;
  };
  const std::vector<TPasswords> passwords = {
      {"none", {}, {"NEXORA_PASSWORD"}, 1},
      {"a wrong one", {"--password", "sesame"}, {"NEXORA_PASSWORD"}, 1},
      {"a wrong one from the environment", {}, {"NEXORA_PASSWORD=sesame"}, 1},
      {"the right one from the environment", {}, {"NEXORA_PASSWORD=opensesame"}, 0},
      {"the right one from a file", {"--password-file", rightFile}, {"NEXORA_PASSWORD"}, 0},
  };
  for (const auto &[mode, modeArguments] : modes) {
    for (const TPasswords &given : passwords) {
      SCOPED_TRACE(mode + ", " + given.name);
      std::vector<std::string> arguments = modeArguments;
      arguments.insert(arguments.end(), given.arguments.begin(), given.arguments.end());
      arguments.push_back(table);
      const TProgramResult result = RunProgram(arguments, scratch, {.environment = given.environment});
      EXPECT_EQ(result.status, given.status) << result.err;
      if (given.status == 0) {
        EXPECT_EQ(result.err, "");
      } else {
        EXPECT_TRUE(result.err.starts_with("nexora-blob-histogram: " + table + ": NEXORA Engine Error # 10498 "))
            << result.err;
      }
    }
  }
}

// Qt's own warnings (such as the one about a missing XDG_RUNTIME_DIR) never reach standard
// error: a clean run prints nothing there, and leaves nothing in the temporary directory.
TEST(BlobHistogramProgram, StandardErrorHoldsNoQtWarnings) {
  TShotsTables tables;
  const std::string table = tables.Create("shots", {0, 100, 600}, {10, 0, 20});
  const std::string scratch = tables.Path("output");
  const std::string png = tables.Path("out.png");
  const std::string temporary = tables.Path("tmp");
  const std::string openRuntime = tables.Path("open-runtime");
  std::filesystem::create_directories(temporary);
  std::filesystem::create_directories(openRuntime);
  std::filesystem::permissions(openRuntime, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
  const std::vector<std::pair<std::string, std::string>> runtimes = {
      {"XDG_RUNTIME_DIR unset", "XDG_RUNTIME_DIR"},
      {"XDG_RUNTIME_DIR missing", "XDG_RUNTIME_DIR=" + tables.Path("no-such-folder")},
      {"XDG_RUNTIME_DIR open to others", "XDG_RUNTIME_DIR=" + openRuntime},
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {
      {"headless png", {"--headless", "--png", png, table}},
      {"screenshot", {"--screenshot", png, table}},
  };
  for (const auto &[runtimeName, runtime] : runtimes) {
    for (const auto &[mode, arguments] : modes) {
      SCOPED_TRACE(runtimeName + ", " + mode);
      std::remove(png.c_str());
      const TProgramResult result = RunProgram(arguments, scratch, {.environment = {runtime, "TMPDIR=" + temporary}});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
      EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
  }
}

// The program started with standard error on a pseudo-terminal and standard output into a
// file, so that it finds a terminal there.
class TTerminalRun {
public:
  TTerminalRun(const std::vector<std::string> &arguments, const std::string &outFile) {
    std::vector<std::string> words = {BLOB_HISTOGRAM_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int terminal = -1;
    if (::openpty(&master_, &terminal, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(terminal, STDERR_FILENO);
      ::close(master_);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(terminal);
    ::close(in);
    ::close(out);
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(HangSeconds);
  }
  ~TTerminalRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
  }
  TTerminalRun(const TTerminalRun &) = delete;
  TTerminalRun &operator=(const TTerminalRun &) = delete;

  // Reads the terminal until it shows the text; false when the program ended first.
  bool WaitFor(const std::string &text) {
    while (terminal_.find(text) == std::string::npos) {
      if (!ReadSome()) {
        return false;
      }
    }
    return true;
  }
  void Interrupt() { ::kill(pid_, SIGINT); }
  // Reads the terminal until the program ends; its exit status, or -1 when a signal or
  // the hang guard ended it.
  int Finish() {
    while (ReadSome()) {
    }
    if (std::chrono::steady_clock::now() >= deadline_) {
      ::kill(pid_, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string &Terminal() const { return terminal_; }

private:
  // Reads what the terminal holds; false once the program closed it or at the deadline.
  bool ReadSome() {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
    pollfd ready{.fd = master_, .events = POLLIN, .revents = 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0) {
      return false;
    }
    terminal_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  std::string terminal_;
};

// A table whose walk lasts long enough for Ctrl-C to land in it, made once for the tests
// that need it: the shots table with many records, every fourth Photo unwritten and the
// others of 1 to 3 bytes, inserted in one transaction so that it is quick to make.
class BlobHistogramProgramOnALongTable : public ::testing::Test {
protected:
  static constexpr int Records = 20'000;

  static void SetUpTestSuite() {
    dir_ = new testing::TTempDir;
    testing::TTestEngine engine;
    TDataSession &session = engine.NewSession();
    TDataDirectory &directory = OpenDirectory(session, "long", dir_->File(""));
    directory.CreateTable("long", testing::ShotsDefinition());
    {
      TDataCursor cursor(directory);
      cursor.SetTableName("long");
      cursor.Open();
      directory.StartTransaction();
      for (int i = 0; i < Records; ++i) {
        std::vector<std::uint8_t> image = cursor.InitNewRecord();
        WriteFieldValue(cursor.FieldDef(testing::ShotId), image, std::int64_t{i + 1}, 0);
        if (const int size = i % 4; size > 0) {
          const std::vector<std::uint8_t> value(static_cast<std::size_t>(size), 7);
          cursor.Blobs().OpenBlob(testing::ShotPhoto, image, TBlobMode::ReadWrite, true);
          cursor.Blobs().WriteBlob(testing::ShotPhoto, image, size, value.data(), 0);
        }
        cursor.InsertRecord(image);
      }
      directory.Commit();
    }
    CloseDirectory(directory);
    table_ = dir_->File("long.dat");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string &name) { return dir_->File(name); }

  static inline testing::TTempDir *dir_ = nullptr;
  static inline std::string table_;
};

// On a terminal, standard error shows each file's records done of all on one line
// rewritten in place and cleared at the file's end; elsewhere it shows nothing.
TEST_F(BlobHistogramProgramOnALongTable, ProgressShowsOnATerminalOnly) {
  const std::string out = Path("progress.out");
  const std::string shown = "\rnexora-blob-histogram: " + table_ + ": ";
  const std::string total = std::to_string(Records);
  {
    TTerminalRun run({"--headless", table_, table_}, out);
    EXPECT_EQ(run.Finish(), 0);
    const std::string &terminal = run.Terminal();
    EXPECT_TRUE(terminal.starts_with(shown + "1024 of " + total + " records\033[K")) << terminal.substr(0, 200);
    const std::string fileEnd = shown + total + " of " + total + " records\033[K\r\033[K";
    const std::size_t firstEnd = terminal.find(fileEnd);
    ASSERT_NE(firstEnd, std::string::npos);
    // The second file starts its own line after the first one's was cleared.
    EXPECT_EQ(terminal.find(shown + "1024 of " + total + " records", firstEnd), firstEnd + fileEnd.size());
    EXPECT_TRUE(terminal.ends_with(fileEnd));
    EXPECT_EQ(terminal.find('\n'), std::string::npos);
    EXPECT_EQ(ReadFile(out).find('\r'), std::string::npos);
  }
  const TProgramResult piped = RunProgram({"--headless", table_}, Path("piped"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

// Ctrl-C mid-walk ends the run under way as Cancel does, skips the next file, still prints
// whole output with that run marked cancelled, and exits with 130.
TEST_F(BlobHistogramProgramOnALongTable, CtrlCCancelsTheRunAndStillPrintsWholeOutput) {
  const std::string out = Path("interrupted.out");
  struct TCase {
    std::string name;
    std::vector<std::string> options;
    std::function<void(const std::string &)> check;
  };
  const std::vector<TCase> cases = {
      {"json",
       {"--json"},
       [&](const std::string &output) {
         const TJson runs = TJson::parse(output)["runs"];
         ASSERT_EQ(runs.size(), 1u);
         EXPECT_EQ(runs[0]["file"], table_);
         EXPECT_EQ(runs[0]["cancelled"], true);
         EXPECT_EQ(runs[0]["log"].back(), " Cancelled ");
         EXPECT_TRUE(runs[0]["error"].is_null());
       }},
      {"log", {}, [&](const std::string &output) { EXPECT_EQ(output, " Processing " + table_ + "\n Cancelled \n"); }},
      {"csv",
       {"--csv"},
       [&](const std::string &output) {
         EXPECT_EQ(output, "item,field,label,count,colour,cancelled\n" + table_ + ",,,,,1\n");
       }},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> arguments = {"--headless"};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    arguments.insert(arguments.end(), {table_, table_});
    TTerminalRun run(arguments, out);
    // Progress shows once the first walk is under way.
    ASSERT_TRUE(run.WaitFor(" records")) << run.Terminal();
    run.Interrupt();
    EXPECT_EQ(run.Finish(), 130);
    EXPECT_TRUE(run.Terminal().ends_with("\r\033[K"));
    test.check(ReadFile(out));
  }
}

} // namespace
} // namespace nexora
