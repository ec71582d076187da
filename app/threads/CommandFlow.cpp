#include "CommandFlow.h"

#include <utility>

TCommandFlow::TCommandFlow(TProbes probes) : probes_(std::move(probes)) {}

TCommandFlow::TKind TCommandFlow::KindOf(TOperationCode code) {
  switch (code) {
    case TOperationCode::opRefreshStatus:
    case TOperationCode::opHeaderChanged:
    case TOperationCode::opBodyChanged:
    case TOperationCode::opPacketTextChanged:
      return TKind::TextOnly;
    case TOperationCode::opToggleAutoScroll:
    case TOperationCode::opToggleDecodeRequests:
    case TOperationCode::opToggleDecodeAnswers:
    case TOperationCode::opToggleAlignElements:
      return TKind::DisplaySwitch;
    case TOperationCode::opSaveTerminal:
    case TOperationCode::opClearTerminal:
    case TOperationCode::opToggleAutosave:
    case TOperationCode::opLoadParseTable:
      return TKind::MenuItem;
    case TOperationCode::opExit:
      return TKind::Exit;
    case TOperationCode::opConfigurePort:
      return TKind::PortChange;
    case TOperationCode::opSwitchMode:
      return TKind::ModeSwitch;
    default:
      break;
  }
  const auto value = static_cast<std::uint8_t>(code);
  if (value >= static_cast<std::uint8_t>(TOperationCode::opToggleHex) &&
      value <= static_cast<std::uint8_t>(TOperationCode::opToggleHexLast))
    return TKind::DisplaySwitch;
  return TKind::Command;
}

bool TCommandFlow::Busy() const { return writeRunning_ || Waiting(); }

TCommandFlow::TAdmission TCommandFlow::Admit(TOperationCode code) {
  if (!Busy()) return TAdmission::Run;
  switch (KindOf(code)) {
    case TKind::TextOnly:
    case TKind::DisplaySwitch:
      return TAdmission::Run;
    case TKind::MenuItem:
      items_.push_back(code);
      return TAdmission::Keep;
    case TKind::Exit:
      WishClose();
      return TAdmission::Keep;
    case TKind::PortChange:
      portChangeWished_ = true;
      return TAdmission::Keep;
    case TKind::ModeSwitch:
      modeSwitchWished_ = true;
      return TAdmission::Keep;
    case TKind::Command:
      break;
  }
  return TAdmission::Drop;
}

void TCommandFlow::CommandBegins() { ++depth_; }

bool TCommandFlow::CommandEnds() { return --depth_ == 0; }

void TCommandFlow::WishClose() {
  closeWished_ = true;
  endAsked_.store(true);
  if (probes_.Wake) probes_.Wake();
}

void TCommandFlow::WishEnd() {
  endWithoutQuestion_ = true;
  endAsked_.store(true);
  if (probes_.Wake) probes_.Wake();
}

bool TCommandFlow::StopWished() const { return EndWished() || modeSwitchWished_ || portChangeWished_ || closing_; }

bool TCommandFlow::CloseBegins() {
  if (closing_) return false;
  closing_ = true;
  return true;
}

bool TCommandFlow::TakeReopenWish() { return std::exchange(reopenWished_, false); }

bool TCommandFlow::BoxMustWait() const { return Busy() || !boxes_.empty() || showingHeldBox_; }

bool TCommandFlow::AutoExchangeMayStart() const {
  // Inside another command (its wait, or a dialog or box it shows): the first
  // tick after it has ended sends.
  if (Busy() || depth_ > 0) return false;
  // An exchange run from a dialog's or a pop-up's loop would hold it up.
  if (probes_.DialogOpen && probes_.DialogOpen()) return false;
  // What the last exchange held back or the user chose meanwhile comes first.
  if (!boxes_.empty() || showingHeldBox_ || !items_.empty()) return false;
  return !StopWished();
}

void TCommandFlow::AutoExchangeBegins() {
  inAutoExchange_ = true;
  autoExchangeFailed_ = false;
}

bool TCommandFlow::ErrorBoxInAutoExchange() {
  if (!inAutoExchange_) return false;
  autoExchangeFailed_ = true;
  return true;
}

bool TCommandFlow::HasKept() const {
  if (closing_) return false;
  return EndWished() || modeSwitchWished_ || portChangeWished_ || !boxes_.empty() || !items_.empty();
}

TCommandFlow::TNext TCommandFlow::TakeNext() {
  TNext next;
  // Inside a command (a local loop, or one of its dialogs), or inside a held
  // box: its end asks again.
  if (depth_ > 0 || Busy() || closing_ || showingHeldBox_) return next;
  if (endWithoutQuestion_) {
    next.What = TNext::EndWithoutQuestion;
    return next;
  }
  // The program is to end: what would only prepare later work is left out.
  if (!closeWished_) {
    if (std::exchange(portChangeWished_, false)) {
      next.What = TNext::PortChange;
      return next;
    }
    if (std::exchange(modeSwitchWished_, false)) {
      next.What = TNext::ModeSwitch;
      return next;
    }
  }
  // News of what ran comes before what the user chose meanwhile, and before
  // the close.
  if (!boxes_.empty()) {
    next.What = TNext::Box;
    next.Show = std::move(boxes_.front());
    boxes_.pop_front();
    showingHeldBox_ = true;
    return next;
  }
  if (!closeWished_ && !items_.empty()) {
    next.What = TNext::MenuItem;
    next.Code = items_.front();
    items_.pop_front();
    return next;
  }
  if (closeWished_) next.What = TNext::Close;
  return next;
}
