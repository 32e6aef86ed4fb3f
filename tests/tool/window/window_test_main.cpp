#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

// The window tests need a QApplication; without a display they draw offscreen. The
// windows' remembered settings go to a folder of this run, not the user's.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
  QApplication application(argc, argv);
  // Tests close windows; the application keeps going without one.
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
