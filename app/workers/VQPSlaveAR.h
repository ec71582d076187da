#pragma once
// The Slave responder: the worker of Slave mode. It receives packets through
// the transport, looks each one up in the Slave table and answers it with the
// answer of the first row whose request equals it.

#include <atomic>
#include <memory>
#include <string>

#include "ReadStop.h"
#include "SlaveTable.h"
#include "VQPPacket.h"
#include "WorkerThread.h"

class TVQProtocolTransport;

class TSlaveAutoRepeater : public TWorkerThread {
public:
  // From the end of a request's read to the first byte of its answer.
  static constexpr std::int32_t kTurnaroundMs = 5;

  TVQProtocolTransport* Transport = nullptr;  // borrowed from the main window

  // The table it answers from: the main window's store, shared, so the
  // responder never outlives what it reads. Set before Start().
  void SetTables(std::shared_ptr<const TSlaveTable> table) { Table = std::move(table); }

  // The grid row (1 for the first data row) of the first row whose request
  // equals the packet, or -1. Searches the table as it stands now and keeps
  // that state for the BuildResponse that follows.
  std::int32_t FindRequestRow(const TVQPPacket& received);
  // Reads that grid row's answer from the state the last search used.
  bool BuildResponse(std::int32_t row, TVQPPacket& packet);

  // True once the bytes that waited on the line when the responder started
  // have been dropped: a request that comes from then on is answered. Any thread.
  bool Listening() const { return listening_.load(); }

protected:
  void Execute() override;
  void StopWaiting() override;

private:
  // Receives one packet and answers it from the table; the caller holds the exchange.
  void AnswerOnePacket();

  std::shared_ptr<const TSlaveTable> Table;
  // Signalled when the responder is asked to end or to hold: a read that is
  // still waiting for the first byte of a request gives up at once.
  TReadStop idleStop_;
  // The table's state of the pass under way: a row found there is answered
  // from there, whatever the grid does meanwhile.
  std::shared_ptr<const TSlaveRows> Searched;
  std::atomic<bool> listening_{false};
};
