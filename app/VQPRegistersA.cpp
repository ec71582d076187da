/*
 * Gives the poller fresh lists and default settings, or frees them. Its loop only idles,
 * rechecking holds and termination every 20 ms until asked to end.
 */
#include "VQPRegistersA.h"

void TRegistersAutomat::Init() {
  RegNames = std::make_unique<TParamList>();
  ReadRequests = std::make_unique<TParamList>();
  ReadTargets = std::make_unique<TParamList>();
  ReadSaveCommands = std::make_unique<TParamList>();
  StepDelay = 100;
  CycleDelay = 0;
  DeviceAddress = "255.255.255";
}

void TRegistersAutomat::FreeLists() {
  RegNames.reset();
  ReadRequests.reset();
  ReadTargets.reset();
  ReadSaveCommands.reset();
}

void TRegistersAutomat::Execute() {
  while (HoldPoint() && Pause(20)) {
  }
}
