/*
 * Runs a suite's child mode or, failing that, creates the QApplication between the two hooks and
 * runs every Google Test.
 */
#include "AppTestMain.h"

#include <QApplication>

#include <gtest/gtest.h>

__attribute__((weak)) int AppTestChildMode(int, char**) { return -1; }
__attribute__((weak)) void AppTestBeforeApplication() {}
__attribute__((weak)) void AppTestWithApplication(QApplication&) {}

int main(int argc, char** argv) {
  // Zero or above ends the program with that code before any application exists; the weak default
  // answers -1.
  if (const int code = AppTestChildMode(argc, argv); code >= 0) return code;
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  AppTestBeforeApplication();
  QApplication app(argc, argv);
  AppTestWithApplication(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
