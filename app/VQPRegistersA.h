#pragma once
// The Registers poller: the worker of Registers mode. Until the device polling
// lands it holds its own copies of the description lists and idles between
// steps, honouring holds and the termination request.

#include <cstdint>
#include <memory>
#include <string>

#include "ParamList.h"
#include "WorkerThread.h"

class TVQProtocolTransport;

class TRegistersAutomat : public TWorkerThread {
public:
  // Gives the poller four new empty lists, a step delay of 100 ms, a cycle
  // delay of 0 and the broadcast address.
  void Init();
  // Releases the poller's own lists.
  void FreeLists();

  TVQProtocolTransport* Transport = nullptr;  // borrowed from the main window
  std::unique_ptr<TParamList> RegNames;
  std::unique_ptr<TParamList> ReadRequests;
  std::unique_ptr<TParamList> ReadTargets;
  std::unique_ptr<TParamList> ReadSaveCommands;
  std::int32_t StepDelay = 100;
  std::int32_t CycleDelay = 0;
  std::string DeviceAddress = "255.255.255";

protected:
  void Execute() override;
};
