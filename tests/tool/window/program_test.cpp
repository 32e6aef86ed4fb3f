#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QImage>

#include "tool/window/window_test_support.h"

namespace nexora {
namespace {

using testing::TShotsTables;

// Runs nexora-blob-histogram with the arguments (each quoted) and returns its exit status.
int RunProgram(const std::vector<std::string> &arguments, const std::string &outputFile) {
  std::string command = BLOB_HISTOGRAM_PROGRAM;
  for (const std::string &argument : arguments) {
    command += " '" + argument + "'";
  }
  command += " >'" + outputFile + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BlobHistogramProgram, WritesThePngOfTheRequestedSizeAndExitsByTheRunsOutcome) {
  TShotsTables tables;
  const std::string table = tables.Create("shots", {0, 100, 600, 20000}, {10, 0, 20, 30});
  const std::string output = tables.Path("output.txt");
  struct TCase {
    std::string name;
    std::vector<std::string> arguments;
    int status;
    int width, height;  // of the PNG written; 0: none expected
  };
  const std::string png = tables.Path("chart.png");
  const std::vector<TCase> cases = {
      {"default size", {"--headless", "--png", png, table}, 0, 903, 480},
      {"chosen size", {"--headless", "--png", png, "--size", "640x360", table}, 0, 640, 360},
      {"a failed run", {"--headless", "--png", png, table, tables.Path("missing.dat")}, 1, 903, 480},
      {"without a PNG", {"--headless", table}, 0, 0, 0},
      {"a failed run without a PNG", {"--headless", tables.Path("missing.dat")}, 1, 0, 0},
      {"--png without --headless", {"--png", png, table}, 2, 0, 0},
      {"an unknown option", {"--no-such-option"}, 2, 0, 0},
      {"help", {"--help"}, 0, 0, 0},
      {"the window's screenshot", {"--screenshot", png, table}, 0, 903, 664},
      {"a screenshot after a failed run", {"--screenshot", png, tables.Path("missing.dat")}, 1, 903, 664},
      {"a screenshot without files", {"--screenshot", png}, 2, 0, 0},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    std::remove(png.c_str());
    EXPECT_EQ(RunProgram(test.arguments, output), test.status);
    const QImage image(QString::fromStdString(png));
    if (test.width == 0) {
      EXPECT_TRUE(image.isNull());
    } else {
      EXPECT_EQ(image.size(), QSize(test.width, test.height));
    }
  }
}

} // namespace
} // namespace nexora
