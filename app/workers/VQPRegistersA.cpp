#include "VQPRegistersA.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "RegistersSteps.h"
#include "RegistersStore.h"
// The packet header comes before the channel's: <termios.h> defines macros
// (B0, ...) that clash with its parameter names.
#include "VQProtocolTransport.h"
#include "COMPortChannel.h"

namespace {

// The read-step lists are shared with the window and with other pollers set
// up from the same description: they are read without moving their cursor.
// Nobody changes them while the poller holds them, so their texts are read
// where they stand, not copied at every step (a request may be megabytes).
const std::string& ItemText(const TParamList* list, int index) {
  static const std::string none;
  const TParamListItem* item = list ? list->At(index) : nullptr;
  return item ? item->Text : none;
}

bool PortOpen(const TVQProtocolTransport& transport) {
  const TCOMPortChannel* channel = transport.Channel();
  return channel != nullptr && channel->Status() == csOK;
}

}  // namespace

TRegistersAutomat::~TRegistersAutomat() { FreeLists(); }

void TRegistersAutomat::Init() {
  Description = TDeviceDescription();
  StepDelay = 100;
  CycleDelay = 0;
  DeviceAddress = kBroadcastDeviceAddress;
  SetBusyEventName(MakeNewBusyEventName());
  CreateBusyEvent(busy_);
}

void TRegistersAutomat::FreeLists() {
  Description.Release();
  busy_.Close();
}

void TRegistersAutomat::SetColumns(std::shared_ptr<TRegistersStore> columns) {
  std::lock_guard lock(columnsMutex_);
  columns_ = std::move(columns);
}

std::shared_ptr<TRegistersStore> TRegistersAutomat::Columns() const {
  std::lock_guard lock(columnsMutex_);
  return columns_;
}

bool TRegistersAutomat::TextToRequest(const std::string& text, TVQPPacket& packet) const {
  return ::TextToRequest(text, DeviceAddress.Get(), packet);
}

void TRegistersAutomat::EndIfTerminated() const {
  if (Terminated()) throw EThreadMustTerminate();
}

void TRegistersAutomat::Execute() {
  int k = 0;
  try {
    while (HoldPoint()) {
      // Asked to end or hold from here on, a drain's read stands aside; a
      // request asked before was seen by the hold point or is seen by the
      // drain's own look.
      idleStop_.Clear();
      // The lists and the flag change only while the poller is held, so what
      // is read here stands for the whole pass.
      const int steps = Description.ReadRequests ? Description.ReadRequests->Count() : 0;
      TStepEnd end = TStepEnd::PassedOver;  // a pass without steps sends nothing either
      if (steps > 0) {
        const std::string busyName = busy_.Name();
        SetBusyEvent(busyName);
        try {
          end = Step(k, steps);
        } catch (const ERegistersModeError&) {
          end = TStepEnd::Exchanged;
          Drain();
          k = 0;
        } catch (...) {
          ResetBusyEvent(busyName);
          throw;
        }
        ResetBusyEvent(busyName);
      }
      if (Terminated()) return;
      std::int32_t pause = k != 0 ? StepDelay : CycleDelay;
      if (end == TStepEnd::PassedOver) pause = std::max(pause, kIdlePauseMs);
      // The pause before a step the port refused has been served already: it
      // is asked again once its answer would have been read, so polling goes
      // on right after a reopen, and a port that stays closed is asked no
      // more often than an open one polled without pauses.
      if (end == TStepEnd::PortClosed) pause = kAnswerWaitMs;
      if (!PauseBetweenSteps(pause)) return;
    }
  } catch (const EThreadMustTerminate&) {
    // Asked to end inside a step.
  }
}

TRegistersAutomat::TStepEnd TRegistersAutomat::Step(int& k, int steps) {
  TVQPPacket request;
  TVQPPacket answer;
  InitPacket(request);
  InitPacket(answer);
  EndIfTerminated();
  if (k >= steps) k = 0;
  const auto advance = [&] { k = k + 1 >= steps ? 0 : k + 1; };

  if (!TextToRequest(ItemText(Description.ReadRequests.get(), k), request)) {
    advance();  // passed over: nothing sent
    return TStepEnd::PassedOver;
  }
  TVQProtocolTransport* transport = Transport;
  if (transport == nullptr) throw ERegistersModeError();

  TParamList decoded;
  bool received = false;
  bool decodedWhole = true;
  {
    // Send, wait and receive as one exchange, with the values of this very
    // answer's decode taken in the same step. A poller asked to end while it
    // waited for its turn starts no exchange; one that has sent finishes it
    // whole, so its answer is never left on the line for the next worker.
    auto exchange = transport->LockExchangeUnless([this] { return Terminated(); });
    if (!exchange.owns_lock()) throw EThreadMustTerminate();
    // A request that never left has no answer to wait for and leaves nothing
    // on the line to drain (the transport has logged the failed send).
    if (!transport->Send(request)) return TStepEnd::PortClosed;
    Pause(kAnswerWaitMs);
    received = transport->Receive(answer, decoded, decodedWhole);
  }
  EndIfTerminated();
  // Nor is there anything to drain when the port was closed under the step (a
  // reopen): its answer is lost with the old port, not refused by the device.
  if (!received && !PortOpen(*transport)) return TStepEnd::PortClosed;
  // An answer whose values the analyser could not all render is no answer
  // the grid can take: the step fails as for a wrong answer, and polling goes on.
  if (!received || !decodedWhole || !AnswerMatchesRequest(request, answer)) throw ERegistersModeError();

  std::vector<std::string> values;
  std::vector<bool> hexValues;
  values.reserve(static_cast<std::size_t>(decoded.Count()));
  hexValues.reserve(static_cast<std::size_t>(decoded.Count()));
  for (TParamListItem* item = decoded.FirstItem(); item != nullptr; item = item->Next()) {
    values.push_back(item->Text);
    hexValues.push_back(item->Value != 0);
  }
  if (const std::shared_ptr<TRegistersStore> columns = Columns())
    FillTargetRows(ItemText(Description.ReadTargets.get(), k), values, *columns, [this] { return Terminated(); },
                   hexValues);
  for (const TValueFileFailure& failure :
       RunSaveCommands(ItemText(Description.ReadSaveCommands.get(), k), values, failedValueFiles_))
    PostToUi([this, failure] {
      if (OnValueFileFailed) OnValueFileFailed(failure.FileName, failure.Error);
    });
  advance();
  DonePacket(request);
  DonePacket(answer);
  return TStepEnd::Exchanged;
}

void TRegistersAutomat::StopWaiting() {
  idleStop_.Signal();
  if (TVQProtocolTransport* transport = Transport) transport->WakeExchangeWaiters();
}

void TRegistersAutomat::Drain() {
  TVQProtocolTransport* transport = Transport;
  if (transport == nullptr) return;
  TVQPPacket dropped;
  InitPacket(dropped);
  // Bounded in frames and in time: another device that talks on the bus more
  // often than a read time-out would otherwise keep the poller here, busy
  // flag set, for as long as it talks (ten of its frames a little under two
  // seconds apart would still be half a minute). A hold (a register write) or
  // an end stops it at once: what is left on the line is the write's own
  // drain's, or nobody's.
  const auto since = std::chrono::steady_clock::now();
  for (int i = 0; i < kDrainReceives; ++i) {
    const auto stop = [this] { return Terminated() || HoldAsked(); };
    if (stop() || std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(kDrainMs)) return;
    // Each receive waits its turn on the port like an exchange: once the
    // poller is asked to end it reads nothing more beside the next worker.
    auto exchange = transport->LockExchangeUnless(stop);
    if (!exchange.owns_lock() || !transport->Receive(dropped, idleStop_)) return;
  }
}
