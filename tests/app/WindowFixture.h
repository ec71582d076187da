#pragma once
// The window tests' fixture: the window set-up of TWindowSetup made before each
// test and taken down after it. A suite passes its options (shown or not, the
// boxes' answer, a simulated device, the window made later with a command
// line of its own) to the constructor; ShownWindowTest is the shown window
// most menu and terminal tests want.

#include <gtest/gtest.h>

#include "WindowSetup.h"

class WindowTest : public ::testing::Test, protected TWindowSetup {
protected:
  explicit WindowTest(const TWindowOptions& options = {}) : options_(options) {}

  void SetUp() override { ASSERT_TRUE(Begin(options_)) << "no current folder of the test's own"; }
  void TearDown() override { End(); }

private:
  TWindowOptions options_;
};

class ShownWindowTest : public WindowTest {
protected:
  ShownWindowTest() : WindowTest({.Show = true, .SettleMs = 30}) {}
};
