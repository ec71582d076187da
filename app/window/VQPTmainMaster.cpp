// Master mode of the main window: packet composition, send, receive, auto-repeat.
#include "VQPTmain.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <array>
#include <limits>
#include <string_view>

// The packet header comes before the channel's: <termios.h> defines macros
// (B0, ...) that clash with its parameter names.
#include "VQProtocolTransport.h"
#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "Codepage.h"
#include "LocalWait.h"
#include "MasterTexts.h"
#include "Edition.h"
#include "Exceptions.h"
#include "TextUtils.h"
#include "VQPPacket.h"
#include "VQPParser.h"
#include "WindowFonts.h"

namespace {

// Fixed sizes from the window definition; positions come from ArrangeControls.
constexpr int kLabelHeight = 13;
constexpr int kLabelSpacing = 3;
constexpr int kEditHeight = 21;
constexpr int kHdrTextWidth = 165;
constexpr int kChecksumPanelWidth = 69;
constexpr int kButtonHeight = 25;
constexpr int kAutoCheckWidth = 85;
constexpr int kAutoIntervalWidth = 41;
constexpr int kButtonFontPixels = 12;

// Auto-repeat intervals accepted by the interval field, ms.
constexpr std::uint32_t kMinAutoInterval = 1;
constexpr std::uint32_t kMaxAutoInterval = 100000;

// A whole-packet text that cannot be one frame; the dispatcher shows its message.
class EPacketTooLong : public Exception {
public:
  using Exception::Exception;
};

// Keeps a label bound to its edit, above it or to its left, as the edit moves
// or resizes (the edits are placed by ArrangeControls alone).
class TBoundLabel : public QObject {
public:
  enum TPosition { Above, Left };

  TBoundLabel(QLineEdit* edit, QLabel* label, TPosition position)
      : QObject(edit), edit_(edit), label_(label), position_(position) {
    edit->installEventFilter(this);
    Place();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A hidden window gets its move and resize events when it is shown.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) Place();
    return QObject::eventFilter(watched, event);
  }

private:
  void Place() {
    const QRect edit = edit_->geometry();
    if (position_ == Above) {
      label_->move(edit.left(), edit.top() - label_->height() - kLabelSpacing);
    } else {
      label_->move(edit.left() - label_->width() - kLabelSpacing,
                   edit.top() + (edit.height() - label_->height()) / 2);
    }
  }

  QLineEdit* edit_;
  QLabel* label_;
  TPosition position_;
};

QLabel* MakeBoundLabel(QLineEdit* edit, const QString& text, TBoundLabel::TPosition position) {
  auto* label = new QLabel(text, edit->parentWidget());
  label->setObjectName(edit->objectName() + QStringLiteral("Label"));
  label->adjustSize();
  label->resize(label->width(), kLabelHeight);
  label->setBuddy(edit);
  new TBoundLabel(edit, label, position);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // No length limit: a field may hold a whole 2048-byte data block and more.
  edit->setMaxLength(std::numeric_limits<int>::max());
  edit->resize(width, kEditHeight);
  return edit;
}

QLabel* MakeChecksumPanel(QWidget* parent, const char* name) {
  auto* panel = new QLabel(QString::fromLatin1(MasterTexts::kStartChecksumText), parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setAlignment(Qt::AlignCenter);
  panel->resize(kChecksumPanelWidth, kEditHeight);
  return panel;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QIcon& icon) {
  auto* button = new QPushButton(icon, text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFont(DialogFont(kButtonFontPixels, true));
  button->resize(button->width(), kButtonHeight);
  return button;
}

}  // namespace

// ---- Controls ------------------------------------------------------------------------

void TMainForm::CreateMasterControls() {
  OutboxPanel = new QFrame(TabSheet1);
  OutboxPanel->setObjectName(QStringLiteral("OutboxPanel"));
  OutboxPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);  // drawn inside; children keep their places

  HdrTextLE = MakeEdit(OutboxPanel, "HdrTextLE", kHdrTextWidth);
  HdrTextLELabel = MakeBoundLabel(HdrTextLE, Ed("Заголовок", "Header"), TBoundLabel::Above);
  HdrCSPanel = MakeChecksumPanel(OutboxPanel, "HdrCSPanel");
  BodyTextLE = MakeEdit(OutboxPanel, "BodyTextLE", kHdrTextWidth);
  BodyTextLELabel = MakeBoundLabel(BodyTextLE, Ed("Блок данных", "Data block"), TBoundLabel::Above);
  BodyCSPanel = MakeChecksumPanel(OutboxPanel, "BodyCSPanel");
  AllPacketTextLE = MakeEdit(OutboxPanel, "AllPacketTextLE", kHdrTextWidth);
  AllPacketTextLELabel =
      MakeBoundLabel(AllPacketTextLE, Ed("Результирующий пакет", "Full packet"), TBoundLabel::Above);

  // Images from the icon theme, or the style's own arrows where there is none.
  SendBtn = MakeButton(TabSheet1, "SendBtn", Ed("Передать", "Send"),
                       QIcon::fromTheme(QStringLiteral("mail-send"), style()->standardIcon(QStyle::SP_ArrowRight)));
  SendBtn->setLayoutDirection(Qt::RightToLeft);  // the image right of the caption
  ReceiveBtn =
      MakeButton(TabSheet1, "ReceiveBtn", Ed("Принять", "Receive"),
                 QIcon::fromTheme(QStringLiteral("mail-receive"), style()->standardIcon(QStyle::SP_ArrowLeft)));

  AutoCB = new QCheckBox(Ed("Автомат.", "Automatic"), TabSheet1);
  AutoCB->setObjectName(QStringLiteral("AutoCB"));
  AutoCB->resize(kAutoCheckWidth, kButtonHeight);
  AutoIntervalEdit = MakeEdit(TabSheet1, "AutoIntervalEdit", kAutoIntervalWidth);
  AutoIntervalEditLabel = MakeBoundLabel(AutoIntervalEdit, Ed("Интревал, мс ", "Timeout, ms "), TBoundLabel::Left);

  connect(HdrTextLE, &QLineEdit::textChanged, this, [this] { HdrTextLEChange(); });
  connect(BodyTextLE, &QLineEdit::textChanged, this, [this] { BodyTextLEChange(); });
  connect(AllPacketTextLE, &QLineEdit::textChanged, this, [this] { AllPacketTextLEChange(); });
  connect(SendBtn, &QPushButton::clicked, this, [this] { SendBtnClick(); });
  connect(ReceiveBtn, &QPushButton::clicked, this, [this] { ReceiveBtnClick(); });
  connect(AutoCB, &QCheckBox::toggled, this, [this] { AutoCBClick(); });
  connect(AutoIntervalEdit, &QLineEdit::textChanged, this, [this] { AutoIntervalEditChange(); });
  connect(AutoTimer, &QTimer::timeout, this, [this] { AutoTimerTimer(); });
}

void TMainForm::SendBtnClick() { DoOperation(TOperationCode::opSend); }
void TMainForm::ReceiveBtnClick() { DoOperation(TOperationCode::opReceive); }
void TMainForm::HdrTextLEChange() { DoOperation(TOperationCode::opHeaderChanged); }
void TMainForm::BodyTextLEChange() { DoOperation(TOperationCode::opBodyChanged); }
void TMainForm::AllPacketTextLEChange() { DoOperation(TOperationCode::opPacketTextChanged); }

// ---- Commands --------------------------------------------------------------------------

void TMainForm::opHeaderChanged() {
  HdrCSPanel->setText(ToQ(MasterTexts::ChecksumText(FromQ(HdrTextLE->text()))));
  AllPacketTextLE->setText(ToQ(MasterTexts::ComposePacketText(FromQ(HdrTextLE->text()), FromQ(BodyTextLE->text()),
                                                              FromQ(HdrCSPanel->text()), FromQ(BodyCSPanel->text()))));
}

void TMainForm::opBodyChanged() {
  BodyCSPanel->setText(ToQ(MasterTexts::ChecksumText(FromQ(BodyTextLE->text()))));
  AllPacketTextLE->setText(ToQ(MasterTexts::ComposePacketText(FromQ(HdrTextLE->text()), FromQ(BodyTextLE->text()),
                                                              FromQ(HdrCSPanel->text()), FromQ(BodyCSPanel->text()))));
}

void TMainForm::opSend() {
  // The controls that stop or change what runs stay live while this command
  // waits: for a reopen of the port, for an ending worker's exchange, for the
  // write itself.
  const TLiveInput live = MasterLiveInput();
  WaitForPortReopen();
  // The program is to end: nothing has gone out, and nothing will.
  if (Flow.EndWished()) return;
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  const std::string packetText = FromQ(AllPacketTextLE->text());
  std::int32_t count = MasterTexts::ReadPacketBytes(packetText, buffer.data(), kSendBufferSize);
  // No frame is longer than the buffer; a longer text is refused whole rather
  // than sent cut short.
  if (count > kSendBufferSize)
    throw EPacketTooLong(FromQ(Ed("Пакет длиннее 2066 байт", "Packet longer than 2066 bytes")));
  const std::string decodeText = Trim(FromQ(HdrTextLE->text()) + " - " + FromQ(BodyTextLE->text()));
  const bool autosave = Autosave;
  TCOMPortChannel* channel = Channel.get();
  TVQProtocolTransport* transport = Transport.get();
  TVQPParser* parser = Parser.get();

  // An ending worker may still be finishing its exchange: ours waits for it
  // on the helper thread, the window painting meanwhile, and its lines follow
  // the write with no other exchange's between them.
  RunBesideUi([&] {
    auto exchange = transport->LockExchange();
    if (!channel->Write(buffer.data(), count)) {
      transport->LogTransmitError();
      return;
    }

    const std::string rawLine = "-> " + packetText;
    transport->LogRaw(rawLine);
    bool ok = false;
    std::string decoded;
    parser->DecodeRequest(decodeText, ok, decoded);
    const std::string decodedLine = "-> " + decoded;
    transport->LogDecoded(decodedLine);
    // A log file that fails switches autosave off and is reported once
    // through the transport, like the lines the transport writes itself.
    if (autosave) {
      transport->AppendToFile(transport->LogFileName(), rawLine);
      transport->AppendToFile(transport->DecodedLogFileName(), decodedLine);
    }
  });
}

void TMainForm::opReceive() {
  // The read waits for a reopen of the port, for the turn of an ending
  // worker's exchange and under the port's time-outs: beside the window,
  // which keeps painting and takes the input that stops or changes what runs.
  const TLiveInput live = MasterLiveInput();
  WaitForPortReopen();
  if (Flow.EndWished()) return;
  TVQPPacket packet;
  InitPacket(packet);
  TVQProtocolTransport* transport = Transport.get();
  RunBesideUi([transport, &packet] { transport->Receive(packet); });
  DonePacket(packet);
}

// ---- Auto-repeat -------------------------------------------------------------------------

void TMainForm::AutoCBClick() {
  const bool automatic = AutoCB->isChecked();
  SendBtn->setEnabled(!automatic);
  ReceiveBtn->setEnabled(!automatic);
  if (automatic)
    AutoTimer->start();
  else
    AutoTimer->stop();
}

void TMainForm::AutoIntervalEditChange() {
  std::int32_t value = 0;
  const bool accepted = TryStrToInt(FromQ(AutoIntervalEdit->text()), value) &&
                        static_cast<std::uint32_t>(value) - kMinAutoInterval <= kMaxAutoInterval - kMinAutoInterval;
  if (accepted) {
    AutoTimer->setInterval(value);
    AutoIntervalEdit->setPalette(QPalette());  // back to the window's own text colour
  } else {
    QPalette palette = AutoIntervalEdit->palette();
    palette.setColor(QPalette::Text, Qt::red);
    AutoIntervalEdit->setPalette(palette);
  }
}

void TMainForm::AutoTimerTimer() {
  if (Mode != omMaster) return;  // the timer keeps running; the Master tab resumes it
  // Another command, an open dialog, box or pop-up, or something kept from the
  // last exchange: the timer keeps ticking, so the repetition resumes on its own.
  if (!Flow.AutoExchangeMayStart()) return;
  AutoTimer->stop();
  // Each takes the exchange lock for itself: holding it across both would hold
  // it through their error boxes too.
  Flow.AutoExchangeBegins();
  DoOperation(TOperationCode::opSend);
  // A send that ended in an error box has switched the repetition off; its box
  // is the one error the user sees, so the receive is not tried. Otherwise the
  // answer of what went out is read, whatever was asked meanwhile.
  if (!Flow.AutoExchangeFailed()) DoOperation(TOperationCode::opReceive);
  Flow.AutoExchangeEnds();
  // Unticked while the exchange (or its error box) ran: the repetition stays
  // off. The next exchange begins one interval after this one ended.
  if (AutoCB->isChecked() && !Flow.Closing()) AutoTimer->start();
}

TLiveInput TMainForm::MasterLiveInput() {
  return TLiveInput{AutoCB, ModePageControl->tabBar(), PortSetupF};
}
