// Register writes in the English edition: the box that names the values whose
// types cannot carry them.
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "COMPortChannel.h"
#include "DeviceFrames.h"
#include "RegistersStore.h"
#include "VQPRegistersA.h"
#include "WindowFixture.h"

namespace {

// Every test here starts the window with Make off, a simulated device present and Ok as the answer
// given to message boxes.
class RegisterWritesEnglish : public WindowTest {
protected:
  RegisterWritesEnglish() : WindowTest({.Make = false, .BoxAnswer = QMessageBox::Ok, .Device = true}) {}
};

TEST_F(RegisterWritesEnglish, ValuesThatDoNotFitAreNamedInEnglish) {
  // Two names on rows 1 and 2 share one write template whose %1:05% and %2:19% fields come out in
  // the box as WORD and SINGLE; the three REGSENDTIMEOUT settings are set to 5.
  WriteFileBytes("device.rst",
                 "{Pressure} #1#\r\n{R2} #2#\r\n"
                 "<11.12.13.0A.0B.0C.08.05.06.00 - %1:05% %2:19%> #1#\r\n"
                 "@@REGSENDTIMEOUT1=5\r\n@@REGSENDTIMEOUT2=5\r\n@@REGSENDTIMEOUT3=5\r\n");
  StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  // Waits until the window is in register mode and its reconfigure timer has stopped, so the click
  // below meets a table that is no longer being rebuilt.
  ASSERT_TRUE(ProcessUntil([this] { return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive(); }));
  // 70000 lies above WORD's upper bound of 65535; row 2 gets no new value, so its current value,
  // which is empty, is what gets checked and named.
  form_->RegistersTable->Store()->SetNewValue(1, "70000");

  form_->RegistersBtn2->click();

  // One box for all rows that fail: a first line with the reason, then one line per row.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.toStdString(),
            "Nothing was sent to the device: these values do not fit their types.\n"
            "Pressure, row 1: \"70000\" — WORD: integer -32768..65535\n"
            "R2, row 2, current value: no value — SINGLE: number -3.40282E38..3.40282E38");
  // Runs the event loop for 100 ms with a condition that never holds, so any write the click had
  // queued would reach the simulator; 08 sits in the templates' command position.
  ProcessUntil([] { return false; }, 100);
  for (const SimFrame& f : sim_->Requests()) EXPECT_NE(f.Command(), 8) << "a write went out";
}

// Many rows that do not fit: the first twenty are named, and how many more.
TEST_F(RegisterWritesEnglish, ManyValuesThatDoNotFitAreCounted) {
  // Twenty-five rows, each with its own name and a template that writes that row alone as WORD.
  std::string description;
  for (int n = 1; n <= 25; ++n) {
    const std::string row = std::to_string(n);
    description += "{R" + row + "} #" + row + "#\r\n";
    description += "<11.12.13.0A.0B.0C.08.05.02.00 - %" + row + ":05%> #" + row + "#\r\n";
  }
  WriteFileBytes("device.rst", description + "@@REGSENDTIMEOUT1=5\r\n@@REGSENDTIMEOUT2=5\r\n@@REGSENDTIMEOUT3=5\r\n");
  StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  ASSERT_TRUE(ProcessUntil([this] { return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive(); }));
  // Texts such as "n1" are no integers, so every one of the 25 rows fails WORD.
  for (int n = 1; n <= 25; ++n) form_->RegistersTable->Store()->SetNewValue(n, "n" + std::to_string(n));

  form_->RegistersBtn2->click();

  ASSERT_EQ(boxes_.size(), 1u);
  const QStringList lines = boxes_[0].text.split(QLatin1Char('\n'));
  // 22 lines: the reason, twenty named rows and one line counting the 25 - 20 = 5 rows left over.
  ASSERT_EQ(lines.size(), 22);
  EXPECT_EQ(lines[1].toStdString(), "R1, row 1: \"n1\" — WORD: integer -32768..65535");
  EXPECT_EQ(lines[20].toStdString(), "R20, row 20: \"n20\" — WORD: integer -32768..65535");
  EXPECT_EQ(lines[21].toStdString(), "... and 5 more");
}

}  // namespace
