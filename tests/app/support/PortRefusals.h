#pragma once
// Refusals of an open of COM2 as the channel reports them, for the tests of
// the refusal box's words in both editions.

#include "COMPortChannel.h"

inline TPortRefusal Refusal(TPortRefusalReason reason, const char* device, int error = 0) {
  TPortRefusal refusal;
  refusal.Reason = reason;
  refusal.PortName = "COM2";
  refusal.Device = device;
  refusal.Error = error;
  return refusal;
}

// A setting the driver of /dev/ttyS1 did not keep.
inline TPortRefusal SettingRefusal(TLineSetting setting, const char* value) {
  TPortRefusal refusal = Refusal(TPortRefusalReason::SettingNotTaken, "/dev/ttyS1");
  refusal.Setting = setting;
  refusal.Value = value;
  return refusal;
}
