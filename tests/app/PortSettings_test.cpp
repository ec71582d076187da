// What the user set is what the window uses (Russian edition): the box of a
// refused port says why (held by another program, not there, a setting the
// line does not take), at start and after a change alike, and a refused port
// is given up; a parity the pseudo-terminal drops is refused at every start;
// a settings file is taken line by line, the lines not taken named once in a
// box and the others used and saved back; a second window on a held port is
// told it is busy while the first goes on polling.
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "DeviceFrames.h"
#include "PortHolders.h"
#include "PortRefusals.h"
#include "PortRefusedBox.h"
#include "VQPRegistersA.h"
#include "WindowFixture.h"

namespace {

const QString kRefused = QString::fromUtf8("Недопустимые парамеры COM-порта! Работа невозможна!");

QString Utf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

TEST(PortRefusedText, NamesTheReasonInRussian) {
  struct Case {
    TPortRefusal refusal;
    const char* reason;  // the line after the refusal's words; empty: none
  };
  const Case cases[] = {
      {Refusal(TPortRefusalReason::None, ""), ""},
      {Refusal(TPortRefusalReason::Busy, "/dev/ttyS1", EWOULDBLOCK), "Порт COM2 (/dev/ttyS1) занят другой программой."},
      {Refusal(TPortRefusalReason::NoDevice, ""), "Порт COM2 не существует: ему не сопоставлено устройство."},
      {Refusal(TPortRefusalReason::NoDevice, "/dev/ttyS1", ENOENT), "Порт COM2 не существует: нет устройства /dev/ttyS1."},
      {Refusal(TPortRefusalReason::Denied, "/dev/ttyS1", EACCES),
       "Этому пользователю нельзя открыть порт COM2 (/dev/ttyS1): доступ запрещён."},
      {Refusal(TPortRefusalReason::NotATerminal, "/tmp/x", ENOTTY), "COM2 (/tmp/x) — не последовательный порт."},
      {SettingRefusal(TLineSetting::Parity, "Even"), "Порт COM2 (/dev/ttyS1) не принимает настройку: бит паритета Even."},
      {SettingRefusal(TLineSetting::StopBits, "1.5"), "Порт COM2 (/dev/ttyS1) не принимает настройку: стоп-бит 1.5."},
      {SettingRefusal(TLineSetting::Speed, "7200"), "Порт COM2 (/dev/ttyS1) не принимает настройку: скорость 7200."},
      {SettingRefusal(TLineSetting::DataBits, "8"), "Порт COM2 (/dev/ttyS1) не принимает настройку: 8 бит данных."},
      {Refusal(TPortRefusalReason::Failed, "/dev/ttyS1", EIO),
       "Не удалось открыть порт COM2 (/dev/ttyS1): ошибка ввода-вывода."},
      {Refusal(TPortRefusalReason::Failed, "/dev/ttyS1"), "Не удалось открыть порт COM2 (/dev/ttyS1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(PortRefusalReason(c.refusal), Utf8(c.reason));
    EXPECT_EQ(PortRefusedText(c.refusal), *c.reason ? kRefused + QLatin1Char('\n') + Utf8(c.reason) : kRefused);
  }
}

// The box of a refused port: its words, then the reason for this port.
QString RefusedBox(const std::string& reason) { return kRefused + QLatin1Char('\n') + Utf8(reason); }

class PortSettingsTest : public WindowTest {
protected:
  PortSettingsTest() : WindowTest({.Make = false, .BoxAnswer = QMessageBox::Yes, .Device = true}) {}

  QString SettingsPath() const { return Path(QStringLiteral("vqpt.ini")); }
  std::string Slave() const { return pty_->SlavePath(); }
  // The port given up whole: the pair's own descriptor is the only one, and
  // another program may lock it.
  void ExpectPortGivenUp() const {
    EXPECT_EQ(form_->Channel->Status(), csClosed);
    EXPECT_EQ(form_->Channel->Handle(), -1);
    EXPECT_EQ(DescriptorsOn(Slave()), 1);
    EXPECT_TRUE(LockIsFree(Slave()));
    EXPECT_FALSE(ExclusiveFlagSet(Slave()));
  }
};

// A pseudo-terminal keeps no parity: "Parity=Even" is refused at the first
// start as at the next, with the same box, and the port is not held. Even
// chosen while the port is open is refused the same way.
TEST_F(PortSettingsTest, ParityTheLineDropsIsRefusedAlikeAtEveryStart) {
  WriteBytes(SettingsPath(), "Parity=Even\r\n");
  const QString box = RefusedBox("Порт COM1 (" + Slave() + ") не принимает настройку: бит паритета Even.");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    boxes_.clear();
    StartWindow();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, box);
    EXPECT_EQ(boxes_[0].type, mtError);
    EXPECT_FALSE(boxes_[0].windowShown);
    EXPECT_EQ(form_->PortSetupF->Parity(), "EVEN");
    ExpectPortGivenUp();
    form_->DoOperation(TOperationCode::opRefreshStatus);
    EXPECT_EQ(form_->StatusPanelText(2), kRefused);
    form_.reset();
  }

  StartWindow();
  form_->PortSetupF->ParityCBox->setCurrentIndex(0);  // "none"
  ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning() && form_->Channel->Status() == csOK; }));
  boxes_.clear();
  form_->PortSetupF->ParityCBox->setCurrentIndex(1);  // "Even"
  ASSERT_TRUE(ProcessUntil([&] { return !boxes_.empty(); }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, box);
  ExpectPortGivenUp();
}

// A port held by another program (another window here, with its own channel)
// is called busy, at start and after a change; the holder goes on polling.
TEST_F(PortSettingsTest, SecondWindowOnAHeldPortIsToldItIsBusy) {
  sim_->SetResponder([](const SimFrame& frame) -> std::optional<SimAnswer> {
    if (!frame.Valid() || frame.Command() != 6) return std::nullopt;
    return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 5, RegisterValues(frame, 5)));
  });
  WriteBytes(Path(QStringLiteral("device.rst")),
             "{R1} #1#\r\n<11.12.13.0A.0B.0C.06.05.01.00 - 01> [1]\r\n@@ONECYCLEDELAY=20\r\n");
  StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  ASSERT_TRUE(ProcessUntil([&] { return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive(); }));
  ASSERT_TRUE(sim_->WaitForRequests(2, 5000));
  ASSERT_TRUE(boxes_.empty());

  auto second = std::make_unique<TMainForm>();
  second->SetCommandLine({});
  const QString busy = RefusedBox("Порт COM1 (" + Slave() + ") занят другой программой.");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, busy);
  EXPECT_EQ(second->Channel->Status(), csClosed);
  EXPECT_EQ(second->Channel->Handle(), -1);

  // A change of the second window's settings meets the same holder.
  second->PortSetupF->SpeedCBox->setCurrentIndex(16);
  ASSERT_TRUE(ProcessUntil([&] { return boxes_.size() == 2; }));
  EXPECT_EQ(boxes_[1].text, busy);

  // The first window polls on, its port untouched.
  const std::size_t before = sim_->Requests().size();
  ASSERT_TRUE(ProcessUntil([&] { return sim_->Requests().size() >= before + 3; }));
  EXPECT_EQ(form_->Channel->Status(), csOK);
  EXPECT_EQ(form_->Channel->Speed(), "9600");
  EXPECT_EQ(DescriptorsOn(Slave()), 2);  // the pair's and the first window's
  EXPECT_EQ(boxes_.size(), 2u);
  second.reset();
}

// A port name whose map entry leads nowhere: the box says the port does not
// exist and names the device it looked for.
TEST_F(PortSettingsTest, MissingDeviceIsNamed) {
  pty_->AddLink("COM9", Path(QStringLiteral("no-such-device")).toStdString());
  WriteBytes(SettingsPath(), "PortNumber=COM9\r\n");
  StartWindow();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            RefusedBox("Порт COM9 не существует: нет устройства " + Path(QStringLiteral("no-such-device")).toStdString() +
                       "."));
}

// The user's settings file with one thing wrong at a time: the other lines
// are used as written (COM2 at 19200 with 2 stop bits, and so on), the line
// not taken is named in one box before the window shows, and Yes on exit
// saves the six lines with the default in its place. A byte-order mark alone
// costs nothing and is said nowhere.
TEST_F(PortSettingsTest, SettingsFileLinesAreTakenOneByOne) {
  PtyPair com2("COM2", *pty_);
  const std::vector<std::string> good = {"PortNumber=COM2", "TransferRate=19200",    "StopBits=2",
                                         "Parity=NONE",     "ReadIntervalTimeout=5", "WriteIntervalTimeout=3"};
  const std::vector<std::string> defaults = {"PortNumber=COM1", "TransferRate=9600",     "StopBits=1",
                                             "Parity=NONE",     "ReadIntervalTimeout=1", "WriteIntervalTimeout=0"};
  struct Case {
    const char* name;
    bool mark;
    std::optional<std::size_t> line;  // the one spoilt
    const char* bad;
  };
  const Case cases[] = {
      {"byte-order mark", true, std::nullopt, ""},
      {"letters for an interval", false, 4, "ReadIntervalTimeout=abc"},
      {"empty interval", false, 5, "WriteIntervalTimeout="},
      {"interval beyond 32 bits", true, 4, "ReadIntervalTimeout=99999999999"},
      {"rate not in the list", false, 1, "TransferRate=9601"},
      {"stop bits not in the list", false, 2, "StopBits=1.50"},
      {"parity not in the list", false, 3, "Parity=Evn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = c.mark ? "\xEF\xBB\xBF" : "";
    std::string saved;
    std::vector<std::string> used = good;
    for (std::size_t i = 0; i < good.size(); ++i) {
      const bool spoilt = c.line && *c.line == i;
      file += (spoilt ? std::string(c.bad) : good[i]) + "\r\n";
      if (spoilt) used[i] = defaults[i];
      saved += used[i] + "\r\n";
    }
    WriteBytes(SettingsPath(), file);
    boxes_.clear();
    StartWindow();
    EXPECT_EQ(form_->Channel->Status(), csOK);
    EXPECT_EQ(form_->Channel->PortName(), "COM2");
    EXPECT_EQ("TransferRate=" + form_->Channel->Speed(), used[1]);
    EXPECT_EQ("StopBits=" + form_->Channel->StopBits(), used[2]);
    EXPECT_EQ("ReadIntervalTimeout=" + std::to_string(form_->Channel->ReadInterval()), used[4]);
    EXPECT_EQ("WriteIntervalTimeout=" + std::to_string(form_->Channel->WriteInterval()), used[5]);
    if (c.line) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].type, mtWarning);
      EXPECT_FALSE(boxes_[0].windowShown);
      EXPECT_EQ(boxes_[0].text, Utf8(std::string("В файле vqpt.ini не приняты строки:\n") + c.bad +
                                     " — вместо неё: " + defaults[*c.line] +
                                     "\nОтвет «Да» на вопрос «Сохранить конфигурацию?» при выходе запишет то, "
                                     "что используется."));
    } else {
      EXPECT_TRUE(boxes_.empty());
    }
    // Nothing is said again until the next start.
    const std::size_t said = boxes_.size();
    form_->PortSetupF->SpeedCBox->setCurrentIndex(form_->PortSetupF->SpeedCBox->currentIndex() == 13 ? 11 : 13);
    form_->PortSetupF->SpeedCBox->setCurrentIndex(form_->PortSetupF->SpeedCBox->currentIndex() == 13 ? 11 : 13);
    ASSERT_TRUE(ProcessUntil([&] { return !form_->PortReopenRunning(); }));
    EXPECT_EQ(boxes_.size(), said);
    boxes_.clear();
    form_->close();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Сохранить конфигурацию?"));
    EXPECT_EQ(ReadBytes(SettingsPath()), saved);
    form_.reset();
  }
}

// Many lines not taken, and very long ones: the box names the first ten, each
// cut short, and counts the rest.
TEST_F(PortSettingsTest, ManyLinesNotTakenAreCountedNotAllShown) {
  std::string file = "PortNumber=" + std::string(500, 'x') + "\r\n";
  for (int i = 0; i < 13; ++i) file += "Parity=P" + std::to_string(i) + "\r\n";
  WriteBytes(SettingsPath(), file);
  StartWindow();
  ASSERT_EQ(boxes_.size(), 1u);
  const QStringList lines = boxes_[0].text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 13);
  EXPECT_EQ(lines[0], QString::fromUtf8("В файле vqpt.ini не приняты строки:"));
  EXPECT_EQ(lines[1], QStringLiteral("PortNumber=") + QString(69, QLatin1Char('x')) +
                          QString::fromUtf8("... — вместо неё: PortNumber=COM1"));
  EXPECT_EQ(lines[2], QString::fromUtf8("Parity=P0 — вместо неё: Parity=NONE"));
  EXPECT_EQ(lines[10], QString::fromUtf8("Parity=P8 — вместо неё: Parity=NONE"));
  EXPECT_EQ(lines[11], QString::fromUtf8("... и ещё строк: 4"));
  EXPECT_EQ(form_->PortSetupF->LinesNotTaken().size(), 14u);
  EXPECT_EQ(form_->Channel->Status(), csOK);
}

}  // namespace
