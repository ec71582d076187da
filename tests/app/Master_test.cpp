// Master mode in the window: the whole road of a request typed by hand, sent on
// a pseudo-terminal mapped as COM1 to a simulated device, and its answer
// received, listed and autosaved; the fields' editing, the auto-repeat and its
// interval field.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "COMPortChannel.h"
#include "DeviceFrames.h"
#include "KeyInput.h"
#include "StrayBytes.h"
#include "VQPParser.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"

namespace {

using namespace std::chrono_literals;

void Retype(QLineEdit* field, const QString& text) {
  field->selectAll();
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(field, &erase);
  Type(field, text);
}

// Replaces the field's text as a paste from the clipboard does.
void Paste(QLineEdit* field, const QString& text) {
  QApplication::clipboard()->setText(text);
  field->selectAll();
  field->paste();
  ASSERT_EQ(text, field->text());
}

bool ShownRed(const QLineEdit* field) { return field->palette().color(QPalette::Text) == QColor(Qt::red); }

// A block followed by its checksum, least significant byte first, as a frame
// carries it; and the checksum as the panels show it.
SimBytes WithSum(SimBytes bytes) {
  const std::uint32_t sum = DeviceSimulator::Checksum(bytes.data(), bytes.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(sum >> (8 * i)));
  return bytes;
}
QString SumText(const SimBytes& bytes) {
  const std::uint32_t sum = DeviceSimulator::Checksum(bytes.data(), bytes.size());
  char text[12];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", sum & 0xFF, (sum >> 8) & 0xFF, (sum >> 16) & 0xFF, sum >> 24);
  return QString::fromLatin1(text);
}

// The refusal of a send, as the dispatcher's box shows it.
QString Refusal(const char* field, const char* character) {
  return QString::fromUtf8("Ошибочное действие : Поле «%1» содержит %2; пакет может содержать только "
                           "шестнадцатеричные цифры 0-9, A-F и разделители (пробел . , - ( )). Пакет не передан.")
      .arg(QString::fromUtf8(field), QString::fromUtf8(character));
}

const QString kComposed = QStringLiteral("01 02 03 0A 0B 0C 06 01 01 00  20 F1 89 11 - 05  05 00 00 00");

class MasterTest : public WindowTest {
protected:
  MasterTest() : WindowTest({.BoxAnswer = QMessageBox::Yes, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    ASSERT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    ASSERT_EQ(csOK, form_->Channel->Status());
    ASSERT_NE(nullptr, form_->Transport->RawLog());
    ASSERT_NE(nullptr, form_->Transport->DecodedLog());
  }

  std::vector<std::string> Raw() const { return form_->Transport->RawLog()->Lines(); }
  std::vector<std::string> Decoded() const { return form_->Transport->DecodedLog()->Lines(); }
  std::string DecodeRequest(const std::string& text) const {
    bool ok = false;
    std::string line;
    form_->Parser->DecodeRequest(text, ok, line);
    return line;
  }
  std::string DecodeAnswer(const std::string& text) const {
    bool ok = false;
    std::string line;
    form_->Parser->DecodeAnswer(text, ok, line);
    return line;
  }
  void AnswerEveryRequest() {
    sim_->SetResponder([](const SimFrame& frame) -> std::optional<SimAnswer> {
      if (!frame.Valid()) return std::nullopt;
      SimAnswer answer;
      answer.Bytes = kAnswerBytes;
      return answer;
    });
  }
  void TypeRequest() {
    Type(form_->HdrTextLE, kHeader);
    Type(form_->BodyTextLE, QStringLiteral("05"));
    ASSERT_EQ(kComposed, form_->AllPacketTextLE->text());
  }
  // A WR whose array slice has bounds that are not numbers: it goes out, and
  // the analyser marks what it cannot render.
  void TypeUnrenderableRequest() {
    Type(form_->HdrTextLE, QStringLiteral("01 02 03 0A 0B 0C 08 14 08 00"));
    Type(form_->BodyTextLE, QStringLiteral("52 00 01 5A 00 31 00 05"));
  }
  // A whole packet longer than the largest frame: every send is refused with
  // the error box, and nothing goes out.
  void TypeOverlongPacket() { form_->BodyTextLE->setText(QStringLiteral("00 ").repeated(2060)); }

};

TEST_F(MasterTest, ControlsTextsAndStartValues) {
  EXPECT_EQ(QStringLiteral(""), form_->HdrTextLE->text());
  EXPECT_EQ(QStringLiteral(""), form_->BodyTextLE->text());
  EXPECT_EQ(QStringLiteral(""), form_->AllPacketTextLE->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form_->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form_->BodyCSPanel->text());
  EXPECT_EQ(QString::fromUtf8("Заголовок"), form_->HdrTextLELabel->text());
  EXPECT_EQ(QString::fromUtf8("Блок данных"), form_->BodyTextLELabel->text());
  EXPECT_EQ(QString::fromUtf8("Результирующий пакет"), form_->AllPacketTextLELabel->text());
  EXPECT_EQ(QString::fromUtf8("Передать"), form_->SendBtn->text());
  EXPECT_EQ(QString::fromUtf8("Принять"), form_->ReceiveBtn->text());
  EXPECT_EQ(QString::fromUtf8("Автомат."), form_->AutoCB->text());
  EXPECT_EQ(QString::fromUtf8("Интревал, мс "), form_->AutoIntervalEditLabel->text());
  EXPECT_EQ(QStringLiteral("1000"), form_->AutoIntervalEdit->text());

  EXPECT_FALSE(form_->AutoCB->isChecked());
  EXPECT_FALSE(form_->AutoTimer->isActive());
  EXPECT_EQ(1000, form_->AutoTimer->interval());
  EXPECT_TRUE(form_->SendBtn->isEnabled());
  EXPECT_TRUE(form_->ReceiveBtn->isEnabled());

  // Images from the theme or the style; the Send image right of its caption.
  EXPECT_FALSE(form_->SendBtn->icon().isNull());
  EXPECT_FALSE(form_->ReceiveBtn->icon().isNull());
  EXPECT_EQ(Qt::RightToLeft, form_->SendBtn->layoutDirection());
  EXPECT_EQ(Qt::LeftToRight, form_->ReceiveBtn->layoutDirection());
  EXPECT_TRUE(form_->SendBtn->font().bold());
  EXPECT_EQ(12, form_->SendBtn->font().pixelSize());
  EXPECT_EQ(25, form_->SendBtn->height());

  EXPECT_EQ(QSize(165, 21), form_->HdrTextLE->size());
  EXPECT_EQ(QSize(69, 21), form_->HdrCSPanel->size());
  EXPECT_EQ(QSize(69, 21), form_->BodyCSPanel->size());
  EXPECT_EQ(QSize(85, 25), form_->AutoCB->size());
  EXPECT_EQ(QSize(41, 21), form_->AutoIntervalEdit->size());
  EXPECT_EQ(13, form_->HdrTextLELabel->height());

  // Each bound label follows its edit wherever the layout puts it.
  form_->show();
  ASSERT_TRUE(ProcessUntil([&] { return form_->HdrTextLE->isVisible(); }));
  form_->HdrTextLE->move(6, 23);
  EXPECT_EQ(QPoint(6, 7), form_->HdrTextLELabel->pos());
  form_->AutoIntervalEdit->move(500, 40);
  EXPECT_EQ(500 - 3, form_->AutoIntervalEditLabel->geometry().right() + 1);
}

TEST_F(MasterTest, OneRequestEndToEnd) {
  form_->DoOperation(TOperationCode::opToggleAutosave);
  ASSERT_TRUE(form_->Autosave);

  Type(form_->HdrTextLE, kHeader);
  EXPECT_EQ(QStringLiteral("20 F1 89 11"), form_->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form_->BodyCSPanel->text());
  Type(form_->BodyTextLE, QStringLiteral("05"));
  EXPECT_EQ(QStringLiteral("20 F1 89 11"), form_->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("05 00 00 00"), form_->BodyCSPanel->text());
  EXPECT_EQ(kComposed, form_->AllPacketTextLE->text());

  sim_->QueueAnswer(kAnswerBytes);
  form_->SendBtn->click();
  ASSERT_TRUE(sim_->WaitForBytes(kRequestBytes.size(), 5000));
  ASSERT_TRUE(sim_->WaitAnswered(5000));
  EXPECT_EQ(kRequestBytes, sim_->Received());
  ASSERT_EQ(1u, sim_->Requests().size());
  EXPECT_TRUE(sim_->Requests()[0].Valid());

  form_->ReceiveBtn->click();

  const std::string sentRaw = "-> " + kComposed.toStdString();
  const std::string sentDecoded = "-> " + DecodeRequest("01 02 03 0A 0B 0C 06 01 01 00 - 05");
  const std::string gotRaw = "<- " + kAnswerText;
  const std::string gotDecoded = "<- " + DecodeAnswer(kAnswerText);
  EXPECT_GT(sentDecoded.size(), 3u);
  EXPECT_GT(gotDecoded.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{sentRaw, gotRaw}), Raw());
  EXPECT_EQ((std::vector<std::string>{sentDecoded, gotDecoded}), Decoded());
  EXPECT_EQ(sentRaw + "\r\n" + gotRaw + "\r\n", ReadFileBytes("VQPTest.trm"));
  EXPECT_EQ(sentDecoded + "\r\n" + gotDecoded + "\r\n", ReadFileBytes("dcd_VQPTest.trm"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MasterTest, EditingTheFields) {
  // The data block first: the header panel still shows its start text.
  Type(form_->BodyTextLE, QStringLiteral("0A0B"));
  EXPECT_EQ(QStringLiteral(" FF FF FF FF - 0A 0B  0B 0A 00 00"), form_->AllPacketTextLE->text());

  Type(form_->HdrTextLE, QStringLiteral("01 02 03"));
  EXPECT_EQ(QStringLiteral("01 02 03  23 02 00 00 - 0A 0B  0B 0A 00 00"), form_->AllPacketTextLE->text());
  Retype(form_->HdrTextLE, QString());
  EXPECT_EQ(QStringLiteral("00 00 00 00"), form_->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral(" 00 00 00 00 - 0A 0B  0B 0A 00 00"), form_->AllPacketTextLE->text());

  // Lower case, odd counts and letters that are no digits: such a field has
  // no checksum, and the whole packet shows the letters as typed.
  Retype(form_->HdrTextLE, QStringLiteral("a b c"));
  Retype(form_->BodyTextLE, QStringLiteral("zz1"));
  EXPECT_EQ(QStringLiteral("0C AB 00 00"), form_->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("?? ?? ?? ??"), form_->BodyCSPanel->text());
  EXPECT_EQ(QStringLiteral("AB 0C  0C AB 00 00 - ZZ 01  ?? ?? ?? ??"), form_->AllPacketTextLE->text());

  // Separators go wherever the program's own packet texts put them.
  Retype(form_->BodyTextLE, QStringLiteral("(0a.0b)"));
  EXPECT_EQ(QStringLiteral("0B 0A 00 00"), form_->BodyCSPanel->text());
  EXPECT_EQ(QStringLiteral("AB 0C  0C AB 00 00 - 0A 0B  0B 0A 00 00"), form_->AllPacketTextLE->text());

  // Typing into the whole-packet field recomputes nothing; the next field change overwrites it.
  Retype(form_->AllPacketTextLE, QStringLiteral("aa.bb"));
  EXPECT_EQ(QStringLiteral("0C AB 00 00"), form_->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("aa.bb"), form_->AllPacketTextLE->text());
  Type(form_->BodyTextLE, QStringLiteral(" "));
  EXPECT_EQ(QStringLiteral("AB 0C  0C AB 00 00 - 0A 0B  0B 0A 00 00"), form_->AllPacketTextLE->text());

  // A header of more than 2048 bytes has no checksum.
  form_->HdrTextLE->setText(QStringLiteral("01").repeated(2049));
  EXPECT_EQ(QStringLiteral("00 00 00 00"), form_->HdrCSPanel->text());
  EXPECT_TRUE(boxes_.empty());
}

// The raw line is the text as typed; the decoded line tells what went out,
// here bytes that are no frame.
TEST_F(MasterTest, HandEditedPacketIsSentAsTypedAndDecodedFromWhatWentOut) {
  Type(form_->HdrTextLE, QStringLiteral("01 02 03"));
  Retype(form_->AllPacketTextLE, QStringLiteral("aa.bb,(cc)-d "));
  form_->SendBtn->click();
  ASSERT_TRUE(sim_->WaitForBytes(4, 5000));
  ProcessFor(100ms);
  EXPECT_EQ((SimBytes{0xAA, 0xBB, 0xCC, 0x0D}), sim_->Received());
  EXPECT_EQ((std::vector<std::string>{"-> aa.bb,(cc)-d "}), Raw());
  EXPECT_EQ((std::vector<std::string>{"-> Missing format"}), Decoded());
  EXPECT_FALSE(std::filesystem::exists("VQPTest.trm"));  // autosave is off
  EXPECT_FALSE(std::filesystem::exists("dcd_VQPTest.trm"));
}

// No bytes are no frame: the send is listed, and its decoded line says no
// packet went out; with autosave on each file gets its line.
TEST_F(MasterTest, EmptyPacketIsAnEmptyWrite) {
  form_->DoOperation(TOperationCode::opToggleAutosave);
  form_->SendBtn->click();
  ProcessFor(100ms);
  EXPECT_TRUE(sim_->Received().empty());
  EXPECT_EQ(csOK, form_->Channel->Status());
  EXPECT_EQ((std::vector<std::string>{"-> "}), Raw());
  EXPECT_EQ((std::vector<std::string>{"-> Missing format"}), Decoded());
  EXPECT_EQ("-> \r\n", ReadFileBytes("VQPTest.trm"));
  EXPECT_EQ("-> Missing format\r\n", ReadFileBytes("dcd_VQPTest.trm"));
  EXPECT_TRUE(boxes_.empty());
}

// Packet texts pasted as a daily user pastes them, from the program's own
// lists and tables or typed with the Russian layout on: what goes out is
// what the whole-packet field shows, the checksum panels are those of these
// bytes, and the decoded line tells what went out. A text holding a
// character that is no hexadecimal digit sends nothing and says why.
struct PastedCase {
  const char* Name;
  QString Header, Body;
  std::optional<QString> Packet;  // typed over the whole-packet field after the two
  QString HdrCS, BodyCS;          // the panels
  QString Shown;                  // the whole-packet field
  SimBytes Wire;                  // empty: nothing goes out
  bool ValidFrame;
  std::optional<std::string> DecodedText;  // the packet text the decoded line reads; none: "Missing format"
  QString Box;                             // the refusal; empty: none
  bool HdrRed, BodyRed, PacketRed;
};

TEST_F(MasterTest, PastedTextsGoOutAsShown) {
  const QString dotted = QStringLiteral("010203.0A0B0C.06.05.0100");
  const QString read01Shown = QStringLiteral("01 02 03 0A 0B 0C 06 05 01 00  A0 F1 89 11 - 01  01 00 00 00");
  const SimBytes read01 = DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {0x01});
  const SimBytes read02 = DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {0x02});
  const SimBytes read2A = DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {0x2A});
  const std::string read01Text = "010203.0A0B0C.06.05.0100 - 01 ";
  SimBytes singleDigits = WithSum({0x12, 0x3A, 0xBC, 0x65, 0x10});
  for (const unsigned char b : WithSum({0x01})) singleDigits.push_back(b);
  SimBytes wrongDataSum = read01;
  wrongDataSum[14 + 1] = 0x02;
  const QString none = QStringLiteral("?? ?? ?? ??");
  const QString a0 = QStringLiteral("A0 F1 89 11");
  const QString one = QStringLiteral("01 00 00 00");

  const PastedCase cases[] = {
      {"the program's own dotted form", dotted, QStringLiteral("01"), {}, a0, one, read01Shown, read01, true,
       read01Text, {}, false, false, false},
      {"dotted groups with blanks", QStringLiteral("01 02 03.0A 0B 0C.06.05.01 00"), QStringLiteral("01"), {}, a0,
       one, read01Shown, read01, true, read01Text, {}, false, false, false},
      {"commas", QStringLiteral("01,02,03,0A,0B,0C,06,05,01,00"), QStringLiteral("01"), {}, a0, one, read01Shown,
       read01, true, read01Text, {}, false, false, false},
      {"lower case", QStringLiteral("010203.0a0b0c.06.05.0100"), QStringLiteral("2a"), {}, a0,
       QStringLiteral("2A 00 00 00"), QStringLiteral("01 02 03 0A 0B 0C 06 05 01 00  A0 F1 89 11 - 2A  2A 00 00 00"),
       read2A, true, "010203.0A0B0C.06.05.0100 - 2A ", {}, false, false, false},
      {"a tab", QStringLiteral("01\t02\t03 0A 0B 0C 06 05 01 00"), QStringLiteral("01"), {}, a0, one, read01Shown,
       read01, true, read01Text, {}, false, false, false},
      {"single digits", QStringLiteral("1 2 3 A B C 6 5 1 0"), QStringLiteral("1"), {},
       SumText({0x12, 0x3A, 0xBC, 0x65, 0x10}), one,
       QStringLiteral("12 3A BC 65 10  ") + SumText({0x12, 0x3A, 0xBC, 0x65, 0x10}) +
           QStringLiteral(" - 01  01 00 00 00"),
       singleDigits, false, {}, {}, false, false, false},
      {"a 0x prefix", QStringLiteral("0x01 0x02 0x03"), QStringLiteral("01"), {}, none, one,
       QStringLiteral("0X 01 0X 02 0X 03  ?? ?? ?? ?? - 01  01 00 00 00"), {}, false, {},
       Refusal("Заголовок", "символ «x»"), true, false, true},
      {"a G", dotted, QStringLiteral("0G"), {}, a0, none,
       QStringLiteral("01 02 03 0A 0B 0C 06 05 01 00  A0 F1 89 11 - 0G  ?? ?? ?? ??"), {}, false, {},
       Refusal("Блок данных", "символ «G»"), false, true, true},
      {"Cyrillic look-alikes", QString::fromUtf8("АВ СЕ"), QStringLiteral("01"), {}, none, one,
       QString::fromUtf8("АВ СЕ  ?? ?? ?? ?? - 01  01 00 00 00"), {}, false, {},
       Refusal("Заголовок", "букву кириллицы «А»"), true, false, true},
      {"hand-edited: another register", dotted, QStringLiteral("01"),
       QStringLiteral("01 02 03 0A 0B 0C 06 05 01 00  A0 F1 89 11 - 02  02 00 00 00"), a0, one,
       QStringLiteral("01 02 03 0A 0B 0C 06 05 01 00  A0 F1 89 11 - 02  02 00 00 00"), read02, true,
       "010203.0A0B0C.06.05.0100 - 02 ", {}, false, false, false},
      {"hand-edited: a wrong data checksum", dotted, QStringLiteral("01"),
       QStringLiteral("01 02 03 0A 0B 0C 06 05 01 00  A0 F1 89 11 - 01  02 00 00 00"), a0, one,
       QStringLiteral("01 02 03 0A 0B 0C 06 05 01 00  A0 F1 89 11 - 01  02 00 00 00"), wrongDataSum, false, {}, {},
       false, false, false},
  };
  form_->DoOperation(TOperationCode::opToggleAutosave);
  std::string rawFile, decodedFile;
  for (const PastedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    sim_->Clear();
    boxes_.clear();
    const std::size_t rawBefore = Raw().size();
    const std::size_t decodedBefore = Decoded().size();
    ASSERT_NO_FATAL_FAILURE(Paste(form_->HdrTextLE, c.Header));
    ASSERT_NO_FATAL_FAILURE(Paste(form_->BodyTextLE, c.Body));
    if (c.Packet) {
      ASSERT_NO_FATAL_FAILURE(Paste(form_->AllPacketTextLE, *c.Packet));
    }
    EXPECT_EQ(c.HdrCS, form_->HdrCSPanel->text());
    EXPECT_EQ(c.BodyCS, form_->BodyCSPanel->text());
    EXPECT_EQ(c.Shown, form_->AllPacketTextLE->text());
    EXPECT_EQ(c.HdrRed, ShownRed(form_->HdrTextLE));
    EXPECT_EQ(c.BodyRed, ShownRed(form_->BodyTextLE));
    EXPECT_EQ(c.PacketRed, ShownRed(form_->AllPacketTextLE));

    form_->SendBtn->click();
    if (c.Wire.empty()) {
      ProcessFor(150ms);
      EXPECT_TRUE(sim_->Received().empty());
      ASSERT_EQ(1u, boxes_.size());
      EXPECT_EQ(c.Box, boxes_[0].text);
      EXPECT_EQ(mtError, boxes_[0].type);
      EXPECT_EQ(rawBefore, Raw().size());
      EXPECT_EQ(decodedBefore, Decoded().size());
    } else {
      ASSERT_TRUE(sim_->WaitForBytes(c.Wire.size(), 5000));
      ASSERT_TRUE(ProcessUntil([&] { return !sim_->Requests().empty(); }));
      ProcessFor(100ms);
      EXPECT_EQ(c.Wire, sim_->Received());
      const std::vector<SimFrame> requests = sim_->Requests();
      EXPECT_EQ(c.ValidFrame, requests.size() == 1 && requests[0].Valid());
      EXPECT_TRUE(boxes_.empty());
      const std::string raw = "-> " + c.Shown.toStdString();
      const std::string decoded = c.DecodedText ? "-> " + DecodeRequest(*c.DecodedText) : "-> Missing format";
      const std::vector<std::string> rawLines = Raw();
      EXPECT_EQ((std::vector<std::string>{raw}),
                std::vector<std::string>(rawLines.begin() + static_cast<std::ptrdiff_t>(rawBefore), rawLines.end()));
      const std::vector<std::string> decodedLines = Decoded();
      EXPECT_EQ((std::vector<std::string>{decoded}),
                std::vector<std::string>(decodedLines.begin() + static_cast<std::ptrdiff_t>(decodedBefore),
                                         decodedLines.end()));
      rawFile += raw + "\r\n";
      decodedFile += decoded + "\r\n";
    }
    // The two log files stay in step with the lists: a refused send is in neither.
    EXPECT_EQ(rawFile, ReadFileBytes("VQPTest.trm"));
    EXPECT_EQ(decodedFile, ReadFileBytes("dcd_VQPTest.trm"));
  }
  // The hand-edited register is the one decoded.
  EXPECT_NE(std::string::npos, Decoded().at(Decoded().size() - 2).find("reg 02")) << Decoded().at(Decoded().size() - 2);
}

// The refusal names the first field that holds such a character (header,
// data block, whole packet) and its first such character, so that one that
// looks like a digit, or shows as nothing, is seen for what it is.
TEST_F(MasterTest, RefusalNamesTheFieldAndItsFirstBadCharacter) {
  struct RefusalCase {
    QString Header, Body;
    std::optional<QString> Packet;
    const char* Field;
    const char* Character;
  };
  const QString header = QStringLiteral("010203.0A0B0C.06.05.0100");
  const RefusalCase cases[] = {
      {QString::fromUtf8("01 02 0З"), QString::fromUtf8("0Ж"), {}, "Заголовок", "букву кириллицы «З»"},
      {header, QString::fromUtf8("01 0Ж"), {}, "Блок данных", "букву кириллицы «Ж»"},
      {header, QStringLiteral("01; 02"), {}, "Блок данных", "символ «;»"},
      {header, QStringLiteral("01 ? 02"), {}, "Блок данных", "символ «?»"},
      {header, QString::fromUtf8("01\u00A002"), {}, "Блок данных", "символ с кодом U+00A0"},
      {header, QString::fromUtf8("01 \u2713"), {}, "Блок данных", "символ с кодом U+2713"},
      {header, QStringLiteral("01"), QString::fromUtf8("01 02 03 e\u0301"), "Результирующий пакет",
       "символ с кодом U+0301"},
      {header, QStringLiteral("01"), QStringLiteral("<- 01 02"), "Результирующий пакет", "символ «<»"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.Character);
    boxes_.clear();
    form_->HdrTextLE->setText(c.Header);
    form_->BodyTextLE->setText(c.Body);
    if (c.Packet) form_->AllPacketTextLE->setText(*c.Packet);
    form_->SendBtn->click();
    ASSERT_EQ(1u, boxes_.size());
    EXPECT_EQ(Refusal(c.Field, c.Character), boxes_[0].text);
  }
  ProcessFor(100ms);
  EXPECT_TRUE(sim_->Received().empty());
  EXPECT_TRUE(Raw().empty());
  EXPECT_TRUE(Decoded().empty());
}

// A field is red while it holds a character that is no hexadecimal digit, and
// its panel shows no checksum; mended, both come back.
TEST_F(MasterTest, FieldHoldingANonHexCharacterShowsRed) {
  const QColor normal = form_->HdrTextLE->palette().color(QPalette::Text);
  ASSERT_NE(QColor(Qt::red), normal);
  Type(form_->HdrTextLE, QString::fromUtf8("01 02 0С"));  // a Cyrillic "С"
  EXPECT_TRUE(ShownRed(form_->HdrTextLE));
  EXPECT_TRUE(ShownRed(form_->AllPacketTextLE));
  EXPECT_FALSE(ShownRed(form_->BodyTextLE));
  EXPECT_EQ(QStringLiteral("?? ?? ?? ??"), form_->HdrCSPanel->text());
  Key(form_->HdrTextLE, Qt::Key_Backspace);
  Type(form_->HdrTextLE, QStringLiteral("C"));
  EXPECT_EQ(normal, form_->HdrTextLE->palette().color(QPalette::Text));
  EXPECT_EQ(normal, form_->AllPacketTextLE->palette().color(QPalette::Text));
  EXPECT_EQ(SumText({0x01, 0x02, 0x0C}), form_->HdrCSPanel->text());

  Type(form_->BodyTextLE, QStringLiteral("0x"));
  EXPECT_TRUE(ShownRed(form_->BodyTextLE));
  EXPECT_EQ(QStringLiteral("?? ?? ?? ??"), form_->BodyCSPanel->text());
  Key(form_->BodyTextLE, Qt::Key_Backspace);
  EXPECT_FALSE(ShownRed(form_->BodyTextLE));
  EXPECT_EQ(QStringLiteral("00 00 00 00"), form_->BodyCSPanel->text());

  // The whole-packet field, typed by hand.
  Retype(form_->AllPacketTextLE, QStringLiteral("01 02 g"));
  EXPECT_TRUE(ShownRed(form_->AllPacketTextLE));
  Key(form_->AllPacketTextLE, Qt::Key_Backspace);
  EXPECT_FALSE(ShownRed(form_->AllPacketTextLE));
  EXPECT_TRUE(boxes_.empty());
}

// A refused write is logged as the transport logs its failed sends; the
// receive after it fails at once and logs nothing.
TEST_F(MasterTest, SendWithThePortClosedLogsATransmitError) {
  TypeRequest();
  form_->Channel->Close();
  form_->SendBtn->click();
  form_->ReceiveBtn->click();
  ProcessFor(100ms);
  EXPECT_TRUE(sim_->Received().empty());
  EXPECT_EQ(Raw(), std::vector<std::string>{"-> Transmit error!"});
  EXPECT_EQ(Decoded(), std::vector<std::string>{"-> Transmit error!"});
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(csFailed, form_->Channel->Status());
  const QString failed = QString::fromUtf8("Последняя операция обмена завершилась ошибкой!");
  EXPECT_TRUE(ProcessUntil(
      [&] {
        for (int i = 0; i < 4; ++i)
          if (form_->StatusPanelText(i) == failed) return true;
        return false;
      },
      1500ms));
}

TEST_F(MasterTest, DamagedAnswerIsDumped) {
  form_->DoOperation(TOperationCode::opToggleAutosave);
  TypeRequest();
  SimAnswer damaged;
  damaged.Bytes = kAnswerBytes;
  damaged.CorruptByte = 15;  // the second data byte
  sim_->QueueAnswer(damaged);
  form_->SendBtn->click();
  ASSERT_TRUE(sim_->WaitForRequests(1, 5000));
  ASSERT_TRUE(sim_->WaitAnswered(5000));
  form_->ReceiveBtn->click();

  SimBytes sent = kAnswerBytes;
  sent[15] = static_cast<unsigned char>(~sent[15]);
  const std::vector<std::string> raw = Raw();
  ASSERT_EQ(2u, raw.size());
  EXPECT_EQ(MissingFormatLine(sent), raw[1]);
  EXPECT_EQ("<- Missing format", Decoded().at(1));
  // Error lines stay out of the log files.
  EXPECT_EQ(raw[0] + "\r\n", ReadFileBytes("VQPTest.trm"));
}

TEST_F(MasterTest, ReceiveWithNothingArrivingLogsNothing) {
  form_->ReceiveBtn->click();
  EXPECT_TRUE(Raw().empty());
  EXPECT_TRUE(Decoded().empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MasterTest, PacketLongerThanTheSendBufferIsRefused) {
  form_->AllPacketTextLE->setText(QStringLiteral("7F ").repeated(2067));
  form_->SendBtn->click();
  ASSERT_EQ(1u, boxes_.size());
  EXPECT_EQ(QString::fromUtf8("Ошибочное действие : Пакет длиннее 2066 байт"), boxes_[0].text);
  ProcessFor(100ms);
  EXPECT_TRUE(sim_->Received().empty());
  EXPECT_TRUE(Raw().empty());
  EXPECT_EQ(csOK, form_->Channel->Status());

  // The longest frame's worth goes out whole.
  form_->AllPacketTextLE->setText(QStringLiteral("7F ").repeated(2066));
  form_->SendBtn->click();
  EXPECT_EQ(1u, boxes_.size());
  ASSERT_TRUE(sim_->WaitForBytes(2066, 5000));
  EXPECT_EQ(SimBytes(2066, 0x7F), sim_->Received());
  EXPECT_EQ(1u, Raw().size());
}

// A log that cannot be written stops nothing: the packet goes out and both
// its lines are listed; autosave goes off with both its ticks, and one box
// names the file and the reason. Switched on again, autosave tries again.
TEST_F(MasterTest, LogFileThatCannotBeWrittenIsReportedOnceAndAutosaveGoesOff) {
  std::filesystem::create_directory("VQPTest.trm");
  form_->DoOperation(TOperationCode::opToggleAutosave);
  ASSERT_TRUE(form_->N21->isChecked());
  TypeRequest();
  form_->SendBtn->click();
  ASSERT_TRUE(ProcessUntil([&] { return !boxes_.empty(); }));
  ASSERT_TRUE(sim_->WaitForBytes(kRequestBytes.size(), 5000));
  EXPECT_EQ(std::vector<std::string>{"-> " + kComposed.toStdString()}, Raw());
  EXPECT_EQ(1u, Decoded().size());
  EXPECT_FALSE(std::filesystem::exists("dcd_VQPTest.trm"));
  EXPECT_EQ(QString::fromUtf8("Не удалось записать в файл VQPTest.trm : это папка"), boxes_[0].text);
  EXPECT_EQ(mtError, boxes_[0].type);
  EXPECT_FALSE(form_->Autosave);
  EXPECT_FALSE(form_->Transport->LogToFile());
  EXPECT_FALSE(form_->N21->isChecked());
  EXPECT_FALSE(form_->N23->isChecked());

  // More sends: no more boxes, every packet listed.
  form_->SendBtn->click();
  form_->SendBtn->click();
  ProcessFor(200ms);
  EXPECT_EQ(1u, boxes_.size());
  EXPECT_EQ(3u, Raw().size());
  EXPECT_EQ(3u, Decoded().size());

  // On again: the file is tried again, and fails again with one box.
  form_->N23->trigger();
  ASSERT_TRUE(form_->Autosave);
  form_->SendBtn->click();
  ASSERT_TRUE(ProcessUntil([&] { return boxes_.size() == 2; }));
  EXPECT_FALSE(form_->N21->isChecked());
  // With the folder gone, autosave on writes both files.
  std::filesystem::remove("VQPTest.trm");
  form_->N21->trigger();
  form_->SendBtn->click();
  ProcessFor(100ms);
  EXPECT_EQ(2u, boxes_.size());
  EXPECT_EQ("-> " + kComposed.toStdString() + "\r\n", ReadFileBytes("VQPTest.trm"));
  EXPECT_FALSE(ReadFileBytes("dcd_VQPTest.trm").empty());
}

struct IntervalCase {
  const char* Text;
  bool Accepted;
  int Interval;
};

TEST_F(MasterTest, AutoIntervalField) {
  const IntervalCase cases[] = {
      {"1", true, 1},         {"0", false, 1},      {"100000", true, 100000}, {"100001", false, 100000},
      {"-5", false, 100000},  {"abc", false, 100000}, {"", false, 100000},    {"250", true, 250},
      {"25 0", false, 250},   {"7 ", false, 250},   {" 7", true, 7},          {"$10", true, 16},
      {"4294967297", false, 16}, {"1000", true, 1000},
  };
  const QColor normal = form_->AutoIntervalEdit->palette().color(QPalette::Text);
  ASSERT_NE(QColor(Qt::red), normal);
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.Text);
    form_->AutoIntervalEdit->setText(QString::fromLatin1(c.Text));  // one change, no typed steps between
    EXPECT_EQ(c.Interval, form_->AutoTimer->interval());
    EXPECT_EQ(c.Accepted ? normal : QColor(Qt::red), form_->AutoIntervalEdit->palette().color(QPalette::Text));
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MasterTest, AutoRepeatSendsThenReceivesAtTheInterval) {
  AnswerEveryRequest();
  TypeRequest();
  Retype(form_->AutoIntervalEdit, QStringLiteral("30"));
  form_->AutoCB->click();
  EXPECT_TRUE(form_->AutoCB->isChecked());
  EXPECT_FALSE(form_->SendBtn->isEnabled());
  EXPECT_FALSE(form_->ReceiveBtn->isEnabled());
  EXPECT_TRUE(form_->AutoTimer->isActive());

  ASSERT_TRUE(ProcessUntil([&] { return sim_->Requests().size() >= 4; }));
  form_->AutoCB->click();
  EXPECT_FALSE(form_->AutoTimer->isActive());
  EXPECT_TRUE(form_->SendBtn->isEnabled());
  EXPECT_TRUE(form_->ReceiveBtn->isEnabled());
  const std::size_t requests = sim_->Requests().size();
  ProcessFor(200ms);
  EXPECT_EQ(requests, sim_->Requests().size());

  // Every request went out whole and its answer was read before the next one.
  for (const SimFrame& frame : sim_->Requests()) EXPECT_EQ(kRequestBytes, frame.Bytes);
  const std::vector<std::string> raw = Raw();
  ASSERT_EQ(2 * requests, raw.size());
  for (std::size_t i = 0; i < raw.size(); i += 2) {
    EXPECT_EQ("-> " + kComposed.toStdString(), raw[i]);
    EXPECT_EQ("<- " + kAnswerText, raw[i + 1]);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MasterTest, AutoRepeatIdlesOutsideMasterMode) {
  AnswerEveryRequest();
  TypeRequest();
  Retype(form_->AutoIntervalEdit, QStringLiteral("20"));
  form_->Mode = omSlave;  // as a running Slave responder leaves it
  form_->AutoCB->click();
  ProcessFor(300ms);
  EXPECT_TRUE(sim_->Received().empty());
  EXPECT_TRUE(form_->AutoTimer->isActive());
  EXPECT_FALSE(form_->SendBtn->isEnabled());

  form_->Mode = omMaster;
  EXPECT_TRUE(ProcessUntil([&] { return sim_->Requests().size() >= 2; }));
  form_->AutoCB->click();
}

TEST_F(MasterTest, UntickedDuringItsExchangeTheRepetitionStaysOff) {
  AnswerEveryRequest();
  TypeOverlongPacket();  // every exchange fails with a box
  Retype(form_->AutoIntervalEdit, QStringLiteral("20"));
  onBox_ = [this] { form_->AutoCB->setChecked(false); };
  form_->AutoCB->click();
  ASSERT_TRUE(ProcessUntil([&] { return !boxes_.empty(); }));
  ProcessFor(300ms);
  EXPECT_FALSE(form_->AutoTimer->isActive());
  EXPECT_TRUE(form_->SendBtn->isEnabled());
  EXPECT_TRUE(sim_->Received().empty());
}
// A packet too long to send, or a field holding a character that is no
// hexadecimal digit, makes every exchange fail. At a 1 ms interval the next
// exchange's box would follow each dismissal at once: the repetition is
// switched off before the first box shows, so there is one box and no more.
TEST_F(MasterTest, FailingAutoRepeatShowsOneBoxWithTheRepetitionOff) {
  struct FailingPacket {
    const char* Name;
    std::function<void()> Type;
    QString Box;
  };
  const FailingPacket cases[] = {
      {"a packet too long to send", [this] { TypeOverlongPacket(); },
       QString::fromUtf8("Ошибочное действие : Пакет длиннее 2066 байт")},
      {"a Cyrillic letter in the header",
       [this] {
         form_->BodyTextLE->setText(QStringLiteral("05"));
         form_->HdrTextLE->setText(QString::fromUtf8("01 02 03 0A 0B 0C 06 01 01 0С"));
       },
       Refusal("Заголовок", "букву кириллицы «С»")},
  };
  AnswerEveryRequest();
  Retype(form_->AutoIntervalEdit, QStringLiteral("1"));
  for (const FailingPacket& c : cases) {
    SCOPED_TRACE(c.Name);
    boxes_.clear();
    c.Type();
    std::vector<bool> repeatingAtBox;
    onBox_ = [&] { repeatingAtBox.push_back(form_->AutoCB->isChecked() || form_->AutoTimer->isActive()); };
    form_->AutoCB->click();
    ASSERT_TRUE(ProcessUntil([&] { return !boxes_.empty(); }));
    ProcessFor(300ms);
    ASSERT_EQ(1u, boxes_.size());
    EXPECT_EQ(c.Box, boxes_[0].text);
    EXPECT_FALSE(repeatingAtBox[0]);
    EXPECT_FALSE(form_->AutoCB->isChecked());
    EXPECT_FALSE(form_->AutoTimer->isActive());
    EXPECT_TRUE(form_->SendBtn->isEnabled());
    EXPECT_TRUE(form_->ReceiveBtn->isEnabled());
    ProcessFor(100ms);
    EXPECT_TRUE(sim_->Received().empty());
    EXPECT_TRUE(Raw().empty());
    onBox_ = nullptr;
  }
}

// What a device sends is no error of the user's: a request and an answer the
// analyser cannot render in full are sent, received and listed in both lists
// with the mark, no box shows and the repetition goes on.
TEST_F(MasterTest, FramesTheAnalyserCannotRenderShowNoBoxAndTheRepetitionGoesOn) {
  sim_->SetResponder([](const SimFrame& frame) -> std::optional<SimAnswer> {
    if (!frame.Valid()) return std::nullopt;
    return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 0x11,
                                                 {0x52, 0x14, 0x05, 0x1A, 0x00, 0x03, 0x00, 0x01}));
  });
  TypeUnrenderableRequest();
  Retype(form_->AutoIntervalEdit, QStringLiteral("20"));
  form_->AutoCB->click();
  ASSERT_TRUE(ProcessUntil([&] { return Raw().size() >= 10; }, 10000ms));
  form_->AutoCB->click();
  ProcessFor(300ms);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
  const std::vector<std::string> raw = Raw();
  const std::vector<std::string> decoded = Decoded();
  ASSERT_EQ(raw.size(), decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    SCOPED_TRACE(decoded[i]);
    EXPECT_EQ(raw[i].substr(0, 3), decoded[i].substr(0, 3));
    EXPECT_NE(decoded[i].find("<invalid slice bounds \""), std::string::npos);
  }
}

// A log that cannot be written fails no exchange: the repetition goes on,
// with autosave off and one box that names the file, whatever kind of thing
// stands under the log's name.
TEST_F(MasterTest, FailingLogUnderAutoRepeatShowsOneBoxAndTheRepetitionGoesOn) {
  struct FailingLog {
    const char* Name;
    std::function<void()> Make;
    const char* Reason;
  };
  const FailingLog cases[] = {
      {"log name is a folder", [] { std::filesystem::create_directory("VQPTest.trm"); }, "это папка"},
      {"log name is a device", [] { std::filesystem::create_symlink("/dev/full", "VQPTest.trm"); },
       "не обычный файл"},
  };
  AnswerEveryRequest();
  TypeRequest();
  Retype(form_->AutoIntervalEdit, QStringLiteral("1"));
  form_->AutoCB->click();
  for (const FailingLog& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make();
    boxes_.clear();
    form_->DoOperation(TOperationCode::opToggleAutosave);
    ASSERT_TRUE(form_->Autosave);
    ASSERT_TRUE(ProcessUntil([&] { return !boxes_.empty(); }));
    const std::size_t atBox = sim_->Requests().size();
    ASSERT_TRUE(ProcessUntil([&] { return sim_->Requests().size() >= atBox + 5; })) << "the repetition goes on";
    ProcessFor(100ms);
    ASSERT_EQ(1u, boxes_.size());
    EXPECT_EQ(QString::fromUtf8("Не удалось записать в файл VQPTest.trm : ") + QString::fromUtf8(c.Reason),
              boxes_[0].text);
    EXPECT_TRUE(form_->AutoCB->isChecked());
    EXPECT_FALSE(form_->Autosave);
    EXPECT_FALSE(form_->N21->isChecked());
    EXPECT_FALSE(form_->N23->isChecked());
    std::filesystem::remove("VQPTest.trm");
  }
  form_->AutoCB->click();
}
}  // namespace
