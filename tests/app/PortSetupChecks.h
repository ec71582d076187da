#pragma once
// What the port settings frame holds after FillDefaults, or after a load that
// found no file: the same in both editions.

#include <gtest/gtest.h>

#include "COMPortSetup.h"

inline void ExpectDefaultSettings(const TPortSetupFrame& frame) {
  EXPECT_EQ("COM1", frame.PortNumber());
  EXPECT_EQ("9600", frame.Speed());
  EXPECT_EQ("1", frame.StopBit());
  EXPECT_EQ("NONE", frame.Parity());
  EXPECT_EQ(1, frame.ReadInterval());
  EXPECT_EQ(0, frame.WriteInterval());
}
