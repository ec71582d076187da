// Master mode: the field readers, checksum and composed texts, and the whole
// road of a request typed by hand, sent on a pseudo-terminal mapped as COM1 to
// a simulated device, and its answer received, listed and autosaved; the
// auto-repeat and its interval field.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestWait.h"
#include "VQProtocolTransport.h"
#include "COMPortChannel.h"
#include "DeviceSimulator.h"
#include "MessageDlg.h"
#include "PtyPair.h"
#include "VQPParser.h"
#include "VQPTmain.h"

namespace {

using namespace std::chrono_literals;

// Types the text key by key, as the engineer would.
void Type(QWidget* target, const QString& text) {
  for (const QChar c : text) {
    const int key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
  }
}

void Retype(QLineEdit* field, const QString& text) {
  field->selectAll();
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(field, &erase);
  Type(field, text);
}

std::string Hex(const SimBytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (const unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
    text += ' ';
  }
  return text;
}

const QString kHeader = QStringLiteral("01 02 03 0A 0B 0C 06 01 01 00");
const QString kComposed = QStringLiteral("01 02 03 0A 0B 0C 06 01 01 00  20 F1 89 11 - 05  05 00 00 00");
const SimBytes kRequestBytes{0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x06, 0x01, 0x01, 0x00,
                             0x20, 0xF1, 0x89, 0x11, 0x05, 0x05, 0x00, 0x00, 0x00};
// The device's answer: ANSW of one BYTE register, from 01 02 03 back to 0A 0B 0C.
const SimBytes kAnswerBytes = DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {0x01, 0x02, 0x03}, 7, 1, {0x05, 0x2A});
const std::string kAnswerText = "0A0B0C.010203.07.01.0200 - 05 2A ";

// ---- The field readers and texts, without a window -----------------------------------

struct ChecksumCase {
  std::string Text;
  std::string Want;
};

TEST(MasterTexts, ChecksumText) {
  const ChecksumCase cases[] = {
      {"01 02 03", "23 02 00 00"},
      {"0a0b", "0B 0A 00 00"},
      {"", "00 00 00 00"},
      {"   ", "00 00 00 00"},
      {"123", "03 12 00 00"},    // pairs 12 and 03
      {"01.02", "22 00 00 00"},  // pairs 01, .0 (a zero byte) and 02
      {"FF FF FF FF", "1F 00 1F 00"},
      {"ab", "AB 00 00 00"},
      {"zz", "00 00 00 00"},
      {"\t01 02 03\r\n", "23 02 00 00"},
      {"01 02 03 0A 0B 0C 06 01 01 00", "20 F1 89 11"},
      {"05", "05 00 00 00"},
  };
  for (const ChecksumCase& c : cases) EXPECT_EQ(c.Want, TMainForm::ChecksumText(c.Text)) << '"' << c.Text << '"';
}

TEST(MasterTexts, ChecksumOfTheLongestBlockAndBeyond) {
  std::string text;
  SimBytes bytes;
  for (int i = 0; i < 2048; ++i) {
    const unsigned char b = static_cast<unsigned char>(i * 7 + 1);
    bytes.push_back(b);
    text += Hex({b});
  }
  const std::uint32_t sum = DeviceSimulator::Checksum(bytes.data(), bytes.size());
  SimBytes le{static_cast<unsigned char>(sum), static_cast<unsigned char>(sum >> 8),
              static_cast<unsigned char>(sum >> 16), static_cast<unsigned char>(sum >> 24)};
  std::string want = Hex(le);
  want.pop_back();
  EXPECT_EQ(want, TMainForm::ChecksumText(text));
  EXPECT_EQ("00 00 00 00", TMainForm::ChecksumText(text + "01"));  // 2049 bytes
}

struct ComposeCase {
  std::string Hdr, Body, HdrCS, BodyCS, Want;
};

TEST(MasterTexts, ComposePacketText) {
  const ComposeCase cases[] = {
      {"01 02 03", "", "23 02 00 00", "FF FF FF FF", "01 02 03  23 02 00 00"},
      {"01 02 03", "0a0b", "23 02 00 00", "0B 0A 00 00", "01 02 03  23 02 00 00 - 0A 0B  0B 0A 00 00"},
      {"", "0A0B", "00 00 00 00", "0B 0A 00 00", " 00 00 00 00 - 0A 0B  0B 0A 00 00"},
      {"", "0A0B", "FF FF FF FF", "0B 0A 00 00", " FF FF FF FF - 0A 0B  0B 0A 00 00"},
      {"123", " \t", "03 12 00 00", "x", "12 03  03 12 00 00"},
      {"01.02", "", "22 00 00 00", "", "01 .0 02  22 00 00 00"},
      {"a b c", "zz", "c1", "c2", "AB 0C  c1 - ZZ  c2"},
      {"", "", "00 00 00 00", "00 00 00 00", " 00 00 00 00"},
  };
  for (const ComposeCase& c : cases)
    EXPECT_EQ(c.Want, TMainForm::ComposePacketText(c.Hdr, c.Body, c.HdrCS, c.BodyCS)) << c.Hdr << " / " << c.Body;
}

TEST(MasterTexts, TheThreeReadersSeparators) {
  EXPECT_EQ("01.002", TMainForm::ReadFieldPairs(" 01.02 "));
  EXPECT_EQ("AB0C", TMainForm::ReadFieldPairs("a b c"));
  EXPECT_EQ("", TMainForm::ReadFieldPairs(" \r\n"));

  std::uint8_t buffer[8] = {};
  EXPECT_EQ(5, TMainForm::ReadPacketBytes("01.02,03-(04) 5", buffer, 8));
  EXPECT_EQ((std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05}), std::vector<std::uint8_t>(buffer, buffer + 5));
  EXPECT_EQ(1, TMainForm::ReadPacketBytes("5:", buffer, 8));  // ":" is no separator here
  EXPECT_EQ(0x00, buffer[0]);
  EXPECT_EQ(3, TMainForm::ReadChecksumBytes("01.02", buffer, 8));
  EXPECT_EQ((std::vector<std::uint8_t>{0x01, 0x00, 0x02}), std::vector<std::uint8_t>(buffer, buffer + 3));

  // More pairs than room: the count says so and nothing is written past the end.
  std::vector<std::uint8_t> exact(2066, 0xEE);
  std::string many;
  for (int i = 0; i < 2067; ++i) many += "7F ";
  EXPECT_EQ(2067, TMainForm::ReadPacketBytes(many, exact.data(), static_cast<std::int32_t>(exact.size())));
  EXPECT_EQ(0x7F, exact.back());
}

// ---- The window on a pseudo-terminal -------------------------------------------------------

class MasterTest : public ::testing::Test {
protected:
  void SetUp() override {
    previousDir_ = QDir::currentPath();
    ASSERT_TRUE(dir_.isValid());
    QDir::setCurrent(dir_.path());
    pty = std::make_unique<PtyPair>("COM1");
    sim = std::make_unique<DeviceSimulator>(*pty);
    SetMessageDlgHook([this](const QString& text, TMsgDlgType, QMessageBox::StandardButtons) {
      boxes.push_back(text);
      if (onBox) onBox();
      return QMessageBox::Yes;
    });
    form = std::make_unique<TMainForm>();
    form->SetCommandLine({});
    ASSERT_TRUE(boxes.empty()) << boxes.front().toStdString();
    ASSERT_EQ(csOK, form->Channel->Status());
    ASSERT_NE(nullptr, form->Transport->RawLog());
    ASSERT_NE(nullptr, form->Transport->DecodedLog());
  }

  void TearDown() override {
    form.reset();
    SetMessageDlgHook(nullptr);
    sim.reset();
    pty.reset();
    QDir::setCurrent(previousDir_);
  }

  std::vector<std::string> Raw() const { return form->Transport->RawLog()->Lines(); }
  std::vector<std::string> Decoded() const { return form->Transport->DecodedLog()->Lines(); }
  std::string DecodeRequest(const std::string& text) const {
    bool ok = false;
    std::string line;
    form->Parser->DecodeRequest(text, ok, line);
    return line;
  }
  std::string DecodeAnswer(const std::string& text) const {
    bool ok = false;
    std::string line;
    form->Parser->DecodeAnswer(text, ok, line);
    return line;
  }
  void AnswerEveryRequest() {
    sim->SetResponder([](const SimFrame& frame) -> std::optional<SimAnswer> {
      if (!frame.Valid()) return std::nullopt;
      SimAnswer answer;
      answer.Bytes = kAnswerBytes;
      return answer;
    });
  }
  void TypeRequest() {
    Type(form->HdrTextLE, kHeader);
    Type(form->BodyTextLE, QStringLiteral("05"));
    ASSERT_EQ(kComposed, form->AllPacketTextLE->text());
  }

  QTemporaryDir dir_;
  QString previousDir_;
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<DeviceSimulator> sim;
  std::unique_ptr<TMainForm> form;
  std::vector<QString> boxes;
  std::function<void()> onBox;
};

TEST_F(MasterTest, ControlsTextsAndStartValues) {
  EXPECT_EQ(QStringLiteral(""), form->HdrTextLE->text());
  EXPECT_EQ(QStringLiteral(""), form->BodyTextLE->text());
  EXPECT_EQ(QStringLiteral(""), form->AllPacketTextLE->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form->BodyCSPanel->text());
  EXPECT_EQ(QString::fromUtf8("Заголовок"), form->HdrTextLELabel->text());
  EXPECT_EQ(QString::fromUtf8("Блок данных"), form->BodyTextLELabel->text());
  EXPECT_EQ(QString::fromUtf8("Результирующий пакет"), form->AllPacketTextLELabel->text());
  EXPECT_EQ(QString::fromUtf8("Передать"), form->SendBtn->text());
  EXPECT_EQ(QString::fromUtf8("Принять"), form->ReceiveBtn->text());
  EXPECT_EQ(QString::fromUtf8("Автомат."), form->AutoCB->text());
  EXPECT_EQ(QString::fromUtf8("Интревал, мс "), form->AutoIntervalEditLabel->text());
  EXPECT_EQ(QStringLiteral("1000"), form->AutoIntervalEdit->text());

  EXPECT_FALSE(form->AutoCB->isChecked());
  EXPECT_FALSE(form->AutoTimer->isActive());
  EXPECT_EQ(1000, form->AutoTimer->interval());
  EXPECT_TRUE(form->SendBtn->isEnabled());
  EXPECT_TRUE(form->ReceiveBtn->isEnabled());

  // Images from the theme or the style; the Send image right of its caption.
  EXPECT_FALSE(form->SendBtn->icon().isNull());
  EXPECT_FALSE(form->ReceiveBtn->icon().isNull());
  EXPECT_EQ(Qt::RightToLeft, form->SendBtn->layoutDirection());
  EXPECT_EQ(Qt::LeftToRight, form->ReceiveBtn->layoutDirection());
  EXPECT_TRUE(form->SendBtn->font().bold());
  EXPECT_EQ(12, form->SendBtn->font().pixelSize());
  EXPECT_EQ(25, form->SendBtn->height());

  EXPECT_EQ(QSize(165, 21), form->HdrTextLE->size());
  EXPECT_EQ(QSize(69, 21), form->HdrCSPanel->size());
  EXPECT_EQ(QSize(69, 21), form->BodyCSPanel->size());
  EXPECT_EQ(QSize(85, 25), form->AutoCB->size());
  EXPECT_EQ(QSize(41, 21), form->AutoIntervalEdit->size());
  EXPECT_EQ(13, form->HdrTextLELabel->height());

  // Each bound label follows its edit wherever the layout puts it.
  form->show();
  ASSERT_TRUE(ProcessUntil([&] { return form->HdrTextLE->isVisible(); }));
  form->HdrTextLE->move(6, 23);
  EXPECT_EQ(QPoint(6, 7), form->HdrTextLELabel->pos());
  form->AutoIntervalEdit->move(500, 40);
  EXPECT_EQ(500 - 3, form->AutoIntervalEditLabel->geometry().right() + 1);
}

TEST_F(MasterTest, OneRequestEndToEnd) {
  form->DoOperation(TOperationCode::opToggleAutosave);
  ASSERT_TRUE(form->Autosave);

  Type(form->HdrTextLE, kHeader);
  EXPECT_EQ(QStringLiteral("20 F1 89 11"), form->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form->BodyCSPanel->text());
  Type(form->BodyTextLE, QStringLiteral("05"));
  EXPECT_EQ(QStringLiteral("20 F1 89 11"), form->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("05 00 00 00"), form->BodyCSPanel->text());
  EXPECT_EQ(kComposed, form->AllPacketTextLE->text());

  sim->QueueAnswer(kAnswerBytes);
  form->SendBtn->click();
  ASSERT_TRUE(sim->WaitForBytes(kRequestBytes.size(), 5000));
  ASSERT_TRUE(sim->WaitAnswered(5000));
  EXPECT_EQ(kRequestBytes, sim->Received());
  ASSERT_EQ(1u, sim->Requests().size());
  EXPECT_TRUE(sim->Requests()[0].Valid());

  form->ReceiveBtn->click();

  const std::string sentRaw = "-> " + kComposed.toStdString();
  const std::string sentDecoded = "-> " + DecodeRequest("01 02 03 0A 0B 0C 06 01 01 00 - 05");
  const std::string gotRaw = "<- " + kAnswerText;
  const std::string gotDecoded = "<- " + DecodeAnswer(kAnswerText);
  EXPECT_GT(sentDecoded.size(), 3u);
  EXPECT_GT(gotDecoded.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{sentRaw, gotRaw}), Raw());
  EXPECT_EQ((std::vector<std::string>{sentDecoded, gotDecoded}), Decoded());
  EXPECT_EQ(sentRaw + "\r\n" + gotRaw + "\r\n", ReadFile("VQPTest.trm"));
  EXPECT_EQ(sentDecoded + "\r\n" + gotDecoded + "\r\n", ReadFile("dcd_VQPTest.trm"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MasterTest, EditingTheFields) {
  // The data block first: the header panel still shows its start text.
  Type(form->BodyTextLE, QStringLiteral("0A0B"));
  EXPECT_EQ(QStringLiteral(" FF FF FF FF - 0A 0B  0B 0A 00 00"), form->AllPacketTextLE->text());

  Type(form->HdrTextLE, QStringLiteral("01 02 03"));
  EXPECT_EQ(QStringLiteral("01 02 03  23 02 00 00 - 0A 0B  0B 0A 00 00"), form->AllPacketTextLE->text());
  Retype(form->HdrTextLE, QString());
  EXPECT_EQ(QStringLiteral("00 00 00 00"), form->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral(" 00 00 00 00 - 0A 0B  0B 0A 00 00"), form->AllPacketTextLE->text());

  // Lower case, odd counts and letters that are no digits.
  Retype(form->HdrTextLE, QStringLiteral("a b c"));
  Retype(form->BodyTextLE, QStringLiteral("zz1"));
  EXPECT_EQ(QStringLiteral("0C AB 00 00"), form->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("01 00 00 00"), form->BodyCSPanel->text());
  EXPECT_EQ(QStringLiteral("AB 0C  0C AB 00 00 - ZZ 01  01 00 00 00"), form->AllPacketTextLE->text());

  // Typing into the whole-packet field recomputes nothing; the next field change overwrites it.
  Retype(form->AllPacketTextLE, QStringLiteral("aa.bb"));
  EXPECT_EQ(QStringLiteral("0C AB 00 00"), form->HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("aa.bb"), form->AllPacketTextLE->text());
  Type(form->BodyTextLE, QStringLiteral(" "));
  EXPECT_EQ(QStringLiteral("AB 0C  0C AB 00 00 - ZZ 01  01 00 00 00"), form->AllPacketTextLE->text());

  // A header of more than 2048 bytes has no checksum.
  form->HdrTextLE->setText(QStringLiteral("01").repeated(2049));
  EXPECT_EQ(QStringLiteral("00 00 00 00"), form->HdrCSPanel->text());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MasterTest, HandEditedPacketIsSentAsTypedAndDecodedFromTheFields) {
  Type(form->HdrTextLE, QStringLiteral("01 02 03"));
  Retype(form->AllPacketTextLE, QStringLiteral("aa.bb,(cc)-d "));
  form->SendBtn->click();
  ASSERT_TRUE(sim->WaitForBytes(4, 5000));
  ProcessFor(100ms);
  EXPECT_EQ((SimBytes{0xAA, 0xBB, 0xCC, 0x0D}), sim->Received());
  EXPECT_EQ((std::vector<std::string>{"-> aa.bb,(cc)-d "}), Raw());
  EXPECT_EQ((std::vector<std::string>{"-> " + DecodeRequest("01 02 03 -")}), Decoded());
  EXPECT_FALSE(std::filesystem::exists("VQPTest.trm"));  // autosave is off
  EXPECT_FALSE(std::filesystem::exists("dcd_VQPTest.trm"));
}

TEST_F(MasterTest, EmptyPacketIsAnEmptyWrite) {
  form->SendBtn->click();
  ProcessFor(100ms);
  EXPECT_TRUE(sim->Received().empty());
  EXPECT_EQ(csOK, form->Channel->Status());
  EXPECT_EQ((std::vector<std::string>{"-> "}), Raw());
  EXPECT_EQ((std::vector<std::string>{"-> " + DecodeRequest("-")}), Decoded());
}

TEST_F(MasterTest, SendWithThePortClosedLogsNothing) {
  TypeRequest();
  form->Channel->Close();
  form->SendBtn->click();
  form->ReceiveBtn->click();
  ProcessFor(100ms);
  EXPECT_TRUE(sim->Received().empty());
  EXPECT_TRUE(Raw().empty());
  EXPECT_TRUE(Decoded().empty());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(csFailed, form->Channel->Status());
  const QString failed = QString::fromUtf8("Последняя операция обмена завершилась ошибкой!");
  EXPECT_TRUE(ProcessUntil(
      [&] {
        for (int i = 0; i < 4; ++i)
          if (form->StatusPanelText(i) == failed) return true;
        return false;
      },
      1500ms));
}

TEST_F(MasterTest, DamagedAnswerIsDumped) {
  form->DoOperation(TOperationCode::opToggleAutosave);
  TypeRequest();
  SimAnswer damaged;
  damaged.Bytes = kAnswerBytes;
  damaged.CorruptByte = 15;  // the second data byte
  sim->QueueAnswer(damaged);
  form->SendBtn->click();
  ASSERT_TRUE(sim->WaitForRequests(1, 5000));
  ASSERT_TRUE(sim->WaitAnswered(5000));
  form->ReceiveBtn->click();

  SimBytes sent = kAnswerBytes;
  sent[15] = static_cast<unsigned char>(~sent[15]);
  const std::vector<std::string> raw = Raw();
  ASSERT_EQ(2u, raw.size());
  EXPECT_EQ("<- Missing format : " + Hex(sent), raw[1]);
  EXPECT_EQ("<- Missing format", Decoded().at(1));
  // Error lines stay out of the log files.
  EXPECT_EQ(raw[0] + "\r\n", ReadFile("VQPTest.trm"));
}

TEST_F(MasterTest, ReceiveWithNothingArrivingLogsNothing) {
  form->ReceiveBtn->click();
  EXPECT_TRUE(Raw().empty());
  EXPECT_TRUE(Decoded().empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MasterTest, PacketLongerThanTheSendBufferIsRefused) {
  form->AllPacketTextLE->setText(QStringLiteral("7F ").repeated(2067));
  form->SendBtn->click();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QString::fromUtf8("Ошибочное действие : Пакет длиннее 2066 байт"), boxes[0]);
  ProcessFor(100ms);
  EXPECT_TRUE(sim->Received().empty());
  EXPECT_TRUE(Raw().empty());
  EXPECT_EQ(csOK, form->Channel->Status());

  // The longest frame's worth goes out whole.
  form->AllPacketTextLE->setText(QStringLiteral("7F ").repeated(2066));
  form->SendBtn->click();
  EXPECT_EQ(1u, boxes.size());
  ASSERT_TRUE(sim->WaitForBytes(2066, 5000));
  EXPECT_EQ(SimBytes(2066, 0x7F), sim->Received());
  EXPECT_EQ(1u, Raw().size());
}

TEST_F(MasterTest, LogFileThatCannotBeWrittenEndsTheSend) {
  std::filesystem::create_directory("VQPTest.trm");
  form->DoOperation(TOperationCode::opToggleAutosave);
  TypeRequest();
  form->SendBtn->click();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8("Ошибочное действие : ")));
  EXPECT_GT(boxes[0].size(), QString::fromUtf8("Ошибочное действие : ").size());
  ASSERT_TRUE(sim->WaitForBytes(kRequestBytes.size(), 5000));
  // Written and listed; the decoded list line was added before the failing append.
  EXPECT_EQ(1u, Raw().size());
  EXPECT_FALSE(std::filesystem::exists("dcd_VQPTest.trm"));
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
  const QColor normal = form->AutoIntervalEdit->palette().color(QPalette::Text);
  ASSERT_NE(QColor(Qt::red), normal);
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.Text);
    form->AutoIntervalEdit->setText(QString::fromLatin1(c.Text));  // one change, no typed steps between
    EXPECT_EQ(c.Interval, form->AutoTimer->interval());
    EXPECT_EQ(c.Accepted ? normal : QColor(Qt::red), form->AutoIntervalEdit->palette().color(QPalette::Text));
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MasterTest, AutoRepeatSendsThenReceivesAtTheInterval) {
  AnswerEveryRequest();
  TypeRequest();
  Retype(form->AutoIntervalEdit, QStringLiteral("30"));
  form->AutoCB->click();
  EXPECT_TRUE(form->AutoCB->isChecked());
  EXPECT_FALSE(form->SendBtn->isEnabled());
  EXPECT_FALSE(form->ReceiveBtn->isEnabled());
  EXPECT_TRUE(form->AutoTimer->isActive());

  ASSERT_TRUE(ProcessUntil([&] { return sim->Requests().size() >= 4; }));
  form->AutoCB->click();
  EXPECT_FALSE(form->AutoTimer->isActive());
  EXPECT_TRUE(form->SendBtn->isEnabled());
  EXPECT_TRUE(form->ReceiveBtn->isEnabled());
  const std::size_t requests = sim->Requests().size();
  ProcessFor(200ms);
  EXPECT_EQ(requests, sim->Requests().size());

  // Every request went out whole and its answer was read before the next one.
  for (const SimFrame& frame : sim->Requests()) EXPECT_EQ(kRequestBytes, frame.Bytes);
  const std::vector<std::string> raw = Raw();
  ASSERT_EQ(2 * requests, raw.size());
  for (std::size_t i = 0; i < raw.size(); i += 2) {
    EXPECT_EQ("-> " + kComposed.toStdString(), raw[i]);
    EXPECT_EQ("<- " + kAnswerText, raw[i + 1]);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MasterTest, AutoRepeatIdlesOutsideMasterMode) {
  AnswerEveryRequest();
  TypeRequest();
  Retype(form->AutoIntervalEdit, QStringLiteral("20"));
  form->Mode = omSlave;  // as a running Slave responder leaves it
  form->AutoCB->click();
  ProcessFor(300ms);
  EXPECT_TRUE(sim->Received().empty());
  EXPECT_TRUE(form->AutoTimer->isActive());
  EXPECT_FALSE(form->SendBtn->isEnabled());

  form->Mode = omMaster;
  EXPECT_TRUE(ProcessUntil([&] { return sim->Requests().size() >= 2; }));
  form->AutoCB->click();
}

TEST_F(MasterTest, UntickedDuringItsExchangeTheRepetitionStaysOff) {
  AnswerEveryRequest();
  std::filesystem::create_directory("VQPTest.trm");  // every exchange fails to autosave
  form->DoOperation(TOperationCode::opToggleAutosave);
  TypeRequest();
  Retype(form->AutoIntervalEdit, QStringLiteral("20"));
  onBox = [this] { form->AutoCB->setChecked(false); };
  form->AutoCB->click();
  ASSERT_TRUE(ProcessUntil([&] { return !boxes.empty(); }));
  ProcessFor(300ms);
  EXPECT_FALSE(form->AutoTimer->isActive());
  EXPECT_TRUE(form->SendBtn->isEnabled());
  EXPECT_EQ(1u, sim->Requests().size());
}

// A log that cannot be written makes every exchange fail. At a 1 ms interval the
// next exchange's box would follow each dismissal at once: the repetition is
// switched off before the first box shows, so there is one box and no more.
TEST_F(MasterTest, FailingAutoRepeatShowsOneBoxWithTheRepetitionOff) {
  struct FailingLog {
    const char* Name;
    std::function<void()> Make;
  };
  const FailingLog cases[] = {
      {"log name is a folder", [] { std::filesystem::create_directory("VQPTest.trm"); }},
      {"log on a full disk", [] { std::filesystem::create_symlink("/dev/full", "VQPTest.trm"); }},
  };
  AnswerEveryRequest();
  form->DoOperation(TOperationCode::opToggleAutosave);
  TypeRequest();
  Retype(form->AutoIntervalEdit, QStringLiteral("1"));
  for (const FailingLog& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make();
    boxes.clear();
    const std::size_t before = sim->Requests().size();
    std::vector<bool> repeatingAtBox;
    onBox = [&] { repeatingAtBox.push_back(form->AutoCB->isChecked() || form->AutoTimer->isActive()); };
    form->AutoCB->click();
    ASSERT_TRUE(ProcessUntil([&] { return !boxes.empty(); }));
    ProcessFor(300ms);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8("Ошибочное действие : ")));
    EXPECT_FALSE(repeatingAtBox[0]);
    EXPECT_FALSE(form->AutoCB->isChecked());
    EXPECT_FALSE(form->AutoTimer->isActive());
    EXPECT_TRUE(form->SendBtn->isEnabled());
    EXPECT_TRUE(form->ReceiveBtn->isEnabled());
    ASSERT_TRUE(sim->WaitForRequests(before + 1, 5000));
    ProcessFor(50ms);
    EXPECT_EQ(before + 1, sim->Requests().size());
    std::filesystem::remove("VQPTest.trm");
    onBox = nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
