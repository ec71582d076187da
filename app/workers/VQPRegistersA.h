#pragma once
// The Registers poller: the worker of Registers mode. It sends the device
// description's read requests one after the other, checks each answer, puts
// the answer's values into the Registers grid's current-value column and the
// register value files, and marks every step with the busy flag.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "DeviceDescription.h"
#include "Exceptions.h"
#include "LockedText.h"
#include "ParamList.h"
#include "ReadStop.h"
#include "RegistersBusy.h"
#include "VQPPacket.h"
#include "WorkerThread.h"

class TRegistersStore;
class TVQProtocolTransport;

// A step failed: no answer, or an answer that is not one to the request.
class ERegistersModeError : public Exception {
public:
  ERegistersModeError() = default;
};

// Raised inside the poller's loop to leave it once termination is asked.
class EThreadMustTerminate : public Exception {
public:
  EThreadMustTerminate() = default;
};

class TRegistersAutomat : public TWorkerThread {
public:
  // Pause between a request and the reading of its answer.
  static constexpr std::int32_t kAnswerWaitMs = 100;
  // Least pause of a pass that sent nothing (no read steps, or a request text
  // that is no packet text), so that such a poller never spins.
  static constexpr std::int32_t kIdlePauseMs = 20;
  // After a failed step, at most this many packets are received and dropped,
  // and no receive begins once this long has gone by (about a read time-out).
  static constexpr int kDrainReceives = 10;
  static constexpr std::int32_t kDrainMs = 2000;

  TRegistersAutomat() = default;
  // Releases the lists and closes the busy flag (a worker deleted at the
  // program's end gets no end notification).
  ~TRegistersAutomat() override;

  // A new empty description, a step delay of 100 ms, a cycle delay of 0, the
  // broadcast address, and a new busy flag under a new current name.
  void Init();
  // Releases this poller's own description's lists and closes its own busy flag.
  void FreeLists();
  // The grid whose current-value column the poller fills (none: no rows filled).
  void SetColumns(std::shared_ptr<TRegistersStore> columns);
  std::shared_ptr<TRegistersStore> Columns() const;

  // Reads a request text and puts the device address in (see ApplyDeviceAddress).
  bool TextToRequest(const std::string& text, TVQPPacket& packet) const;

  // The name of this poller's busy flag (empty when it has none).
  const std::string& BusyName() const { return busy_.Name(); }

  // Set before Start or while the poller is held.
  TVQProtocolTransport* Transport = nullptr;  // borrowed from the main window
  // The poller's copy of the loaded description: its read steps (items k of
  // ReadRequests, ReadTargets and ReadSaveCommands make step k) and its
  // register names. The names are its own; the read-step lists are shared
  // with the window and other pollers, are only read (TParamList::At), and
  // are never changed by a load, so a poller that is ending keeps reading the
  // steps it had while the next one starts with those of the new load.
  TDeviceDescription Description;
  // Milliseconds; a negative value gives no pause.
  std::int32_t StepDelay = 100;
  std::int32_t CycleDelay = 0;
  // Replaced as a whole from any thread; a step reads it once, as it reads its request.
  TLockedText DeviceAddress{"255.255.255"};
  // Runs on the user-interface thread (a posted call) once for each value file
  // that could not be written: its name as the system took it and the errno.
  // That file is passed over for the rest of this poller's run. Set before Start.
  std::function<void(const std::string& fileName, int error)> OnValueFileFailed;

protected:
  void Execute() override;
  void StopWaiting() override;

private:
  // How a read step ended.
  enum class TStepEnd {
    Exchanged,   // its request went out and its answer was read
    PassedOver,  // its request text is no packet text: nothing sent, k advanced
    PortClosed,  // the port refused its request or its answer's read (closed, or
                 // being reopened): nothing to drain, k stays
  };
  // One read step k (k is advanced once its exchange is done).
  TStepEnd Step(int& k, int steps);
  // Receives and drops packets until a receive fails, kDrainReceives have
  // come, kDrainMs have passed, or termination or a hold is asked.
  void Drain();
  void EndIfTerminated() const;

  mutable std::mutex columnsMutex_;
  std::shared_ptr<TRegistersStore> columns_;
  TBusyEvent busy_;
  // Signalled when the poller is asked to end or to hold: a drain's read that
  // is still waiting for a first byte gives up at once.
  TReadStop idleStop_;
  // The value files that failed (worker thread only).
  std::set<std::string> failedValueFiles_;
};
