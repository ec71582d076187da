#include "VQPSlaveAR.h"

// The packet header comes before the channel's: <termios.h> defines macros
// (B0, ...) that clash with its parameter names.
#include "VQProtocolTransport.h"
#include "COMPortChannel.h"

std::int32_t TSlaveAutoRepeater::FindRequestRow(const TVQPPacket& received) {
  if (!Table) return -1;
  Searched = Table->Snapshot();
  const std::int32_t row = ::FindRequestRow(*Searched, received);
  return row < 0 ? -1 : row + 1;
}

bool TSlaveAutoRepeater::BuildResponse(std::int32_t row, TVQPPacket& packet) {
  if (!Searched || row < 1) return false;
  return ::BuildResponse(*Searched, row - 1, packet);
}

void TSlaveAutoRepeater::Execute() {
  // Nothing a request brings ends the loop; what else might escape it ends
  // the responder, and its end notification shows why.
  while (HoldPoint()) {
    // Asked to end or hold from here on, the read below stands aside; a
    // request asked before was seen by the hold point or is seen by the
    // wait for the turn below.
    idleStop_.Clear();
    if (Transport) {
      // One pass, from the read of a request to the answer, is one exchange:
      // no other exchange comes between them. Asked to end or to hold while
      // it waited for its turn, the responder starts none.
      auto exchange = Transport->LockExchangeUnless([this] { return Terminated() || HoldAsked(); });
      if (!exchange.owns_lock()) continue;  // to the hold point, which also sees the end
      if (!listening_.load()) {
        // A device just switched on answers only what it hears from now on:
        // a request that came while no responder ran has long been given up
        // by its master, which would take an answer now for the answer to
        // its next request. Dropped under the exchange lock, so the bytes of
        // an exchange still under way (an ending poller's answer) are not.
        if (TCOMPortChannel* channel = Transport->Channel()) channel->DiscardInput();
        listening_.store(true);
      }
      AnswerOnePacket();
    }
    if (!PauseBetweenSteps(10)) break;
  }
}

void TSlaveAutoRepeater::AnswerOnePacket() {
  TVQPPacket received;
  InitPacket(received);
  // A request that has begun to arrive is read, answered and logged whole; one
  // that has not is left on the line for the pass after the hold.
  if (Transport->Receive(received, idleStop_)) {
    const std::int32_t row = FindRequestRow(received);
    if (row >= 0) {
      TVQPPacket answer;
      InitPacket(answer);
      if (BuildResponse(row, answer)) {
        // The device's turnaround: the answer leaves 5 ms after the request
        // was read, never sooner, even from a responder that is ending.
        Pause(kTurnaroundMs);
        Transport->Send(answer);
      }
      DonePacket(answer);
    }
    Searched.reset();
  }
  DonePacket(received);
}

void TSlaveAutoRepeater::StopWaiting() {
  idleStop_.Signal();
  if (TVQProtocolTransport* transport = Transport) transport->WakeExchangeWaiters();
}
