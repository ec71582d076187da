#pragma once
// The Slave responder: the worker of Slave mode. Until the Slave table lands it
// only idles between passes, honouring holds and the termination request, so
// the mode switch, the hold and the end notification already work around it.

#include "WorkerThread.h"

class TVQProtocolTransport;

class TSlaveAutoRepeater : public TWorkerThread {
public:
  TVQProtocolTransport* Transport = nullptr;  // borrowed from the main window

protected:
  void Execute() override;
};
