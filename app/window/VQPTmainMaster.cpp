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

// A field holding a character that is no hexadecimal digit; the dispatcher
// shows its message (and, under the auto-repeat, switches the repetition off).
class ENotHexText : public Exception {
public:
  using Exception::Exception;
};

// A character as the refusal names it (in the accusative, after "содержит").
QString NotHexCharacterName(char32_t c) {
  const QString glyph = QString::fromUcs4(&c, 1);
  // The message travels as a Windows-1251 text: a character it cannot carry,
  // or one that shows as nothing, goes by its code.
  if (!QChar::isPrint(c) || QChar::isSpace(c) || (FromQ(glyph) == "?" && c != U'?'))
    return Ed("символ с кодом U+%1", "the character U+%1")
        .arg(QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
  // A Cyrillic letter typed with the Russian layout on looks just like the
  // Latin one meant; only its name tells why the text is refused.
  if (QChar::script(c) == QChar::Script_Cyrillic && QChar::isLetter(c))
    return Ed("букву кириллицы «%1»", "the Cyrillic letter «%1»").arg(glyph);
  return Ed("символ «%1»", "the character «%1»").arg(glyph);
}

// Refuses a field that is no hexadecimal text, naming it by its caption and
// its first character that is neither a digit nor a separator.
void RefuseNotHexField(const QString& text, const QString& caption) {
  const std::string cp1251 = FromQ(text);
  const std::size_t at = MasterTexts::FindNotHexCharacter(cp1251);
  if (at == std::string::npos) return;
  // The conversion gives one byte per character, so the position is that of
  // the field's own character, also of one that has no Windows-1251 form.
  const QList<uint> characters = text.toUcs4();
  const char32_t c = at < static_cast<std::size_t>(characters.size())
                         ? static_cast<char32_t>(characters[static_cast<qsizetype>(at)])
                         : static_cast<char32_t>(ToQ(cp1251.substr(at, 1)).toUcs4().value(0));
  throw ENotHexText(FromQ(Ed("Поле «%1» содержит %2; пакет может содержать только шестнадцатеричные цифры "
                             "0-9, A-F и разделители (пробел . , - ( )). Пакет не передан.",
                             "The field \"%1\" holds %2; a packet may hold only the hexadecimal digits 0-9, "
                             "A-F and the separators (blank . , - ( )). Nothing was sent.")
                              .arg(caption, NotHexCharacterName(c))));
}

// A field whose text is refused shows it in red; an accepted one goes back
// to the window's own text colour. The palette is set only on a change, as
// the hexadecimal fields are judged at every key.
void ShowTextAccepted(QLineEdit* field, bool accepted) {
  const bool shownAccepted = field->palette().color(QPalette::Text) != QColor(Qt::red);
  if (accepted == shownAccepted) return;
  if (accepted) {
    field->setPalette(QPalette());
  } else {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::red);
    field->setPalette(palette);
  }
}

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

  for (QLineEdit* field : {HdrTextLE, BodyTextLE, AllPacketTextLE})
    connect(field, &QLineEdit::textChanged, this,
            [field] { ShowTextAccepted(field, MasterTexts::IsHexText(FromQ(field->text()))); });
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
  // What goes out is what the fields show: a field holding a character that
  // is no hexadecimal digit sends nothing, rather than a byte nobody typed.
  const QString packetField = AllPacketTextLE->text();
  RefuseNotHexField(HdrTextLE->text(), Ed("Заголовок", "Header"));
  RefuseNotHexField(BodyTextLE->text(), Ed("Блок данных", "Data block"));
  RefuseNotHexField(packetField, Ed("Результирующий пакет", "Full packet"));
  TVQPFrameBuffer buffer{};
  const std::string packetText = FromQ(packetField);
  std::int32_t count = MasterTexts::ReadPacketBytes(packetText, buffer.data(), kSendBufferSize);
  // No frame is longer than the buffer; a longer text is refused whole rather
  // than sent cut short.
  if (count > kSendBufferSize)
    throw EPacketTooLong(FromQ(Ed("Пакет длиннее 2066 байт", "Packet longer than 2066 bytes")));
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
    // The decoded line tells what went out, not what the two fields hold:
    // the bytes written, read as a frame the way a receive reads one.
    const std::string decodedLine = MasterTexts::SentDecodedLine(buffer, count, *parser);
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
  if (accepted) AutoTimer->setInterval(value);
  ShowTextAccepted(AutoIntervalEdit, accepted);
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
