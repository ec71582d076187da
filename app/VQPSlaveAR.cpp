#include "VQPSlaveAR.h"

#include "VQProtocolTransport.h"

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
  try {
    while (HoldPoint()) {
      TVQPPacket received;
      InitPacket(received);
      if (Transport && Transport->Receive(received)) {
        const std::int32_t row = FindRequestRow(received);
        if (row >= 0) {
          TVQPPacket answer;
          InitPacket(answer);
          if (BuildResponse(row, answer)) {
            // The device's turnaround: the answer leaves 5 ms after the request was read.
            Pause(5);
            Transport->Send(answer);
          }
          DonePacket(answer);
        }
        Searched.reset();
      }
      DonePacket(received);
      if (!PauseBetweenSteps(10)) break;
    }
  } catch (...) {
    // Anything the transport lets pass ends the responder quietly; the window
    // hears of it through the end notification.
  }
}
