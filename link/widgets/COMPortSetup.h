#pragma once
// The port settings strip of the main window: port, transfer rate, stop bits,
// parity and the two inter-byte intervals, with the settings file behind it.

#include <QFrame>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "COMPortSetupFile.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QString;

// The frame in which the engineer chooses the serial port's settings; it
// reports every change through OnChange and reads and writes "vqpt.ini".
class TPortSetupFrame : public QFrame {
  Q_OBJECT

public:
  // An event handler: receives the control that changed, or the frame itself.
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  static constexpr int kFrameWidth = 590;
  static constexpr int kFrameHeight = 78;

  explicit TPortSetupFrame(QWidget* parent = nullptr);

  // Fired on each change of a list or an interval field and once at the end of
  // every LoadFromFile; empty at creation.
  TNotifyEvent OnChange;

  // Refills the four lists and sets every control to its default; OnChange is
  // left alone (list selections made here report nothing).
  void FillDefaults();

  // Select the first line equal to the text upper-cased (exact comparison);
  // nothing changes when no line is equal.
  void SelectPortNumber(const std::string& Text);
  void SelectSpeed(const std::string& Text);
  void SelectStopBit(const std::string& Text);
  // Selects the first parity name equal to the text ignoring case.
  void SelectParity(const std::string& Text);
  // The field shows the number in decimal (clamped to the field's 0..99).
  void SetReadInterval(std::int32_t Value);
  void SetWriteInterval(std::int32_t Value);

  // Reads the settings file quietly, each setting on its own (a line that
  // cannot be taken leaves its setting as it was; a missing or unreadable
  // file gives the defaults), then fires OnChange once with the frame as the
  // sender.
  bool LoadFromFile(const std::string& FileName);
  // The lines the last LoadFromFile did not take, in file order.
  const std::vector<TSettingsLineNotTaken>& LinesNotTaken() const { return linesNotTaken_; }
  // A box's text naming those lines and what is used in their place, in the
  // edition's language; empty when every line was taken.
  QString LinesNotTakenText() const;
  // Writes the six settings lines; False when the file cannot be written (it
  // is then left as it was, and Error holds the errno that says why).
  bool SaveToFile(const std::string& FileName) const;
  bool SaveToFile(const std::string& FileName, int& Error) const;

  // The settings in force; reading one never throws. Texts are upper-cased and
  // trimmed ("" when no line is selected); intervals are 0 when not a number.
  std::string PortNumber() const;
  std::string Speed() const;
  std::string StopBit() const;
  std::string Parity() const;
  std::int32_t ReadInterval() const;
  std::int32_t WriteInterval() const;

  // The controls' change handlers: each passes its sender on to OnChange.
  void PortNumCBoxChange(QObject* Sender);
  void SpeedCBoxChange(QObject* Sender);
  void StopBitCBoxChange(QObject* Sender);
  void ParityCBoxChange(QObject* Sender);
  void ReadIntervalEdChange(QObject* Sender);
  void WriteIntervalEdChange(QObject* Sender);
  // Stands in for OnChange while a file loads.
  void NoChange(QObject* Sender);

  QLabel* Label1;
  QComboBox* PortNumCBox;
  QLabel* Label2;
  QComboBox* SpeedCBox;
  QLabel* Label3;
  QComboBox* StopBitCBox;
  QLabel* Label4;
  QComboBox* ParityCBox;
  QLabel* Label5;
  QLineEdit* ReadIntervalEd;
  QLabel* Label6;
  QLineEdit* WriteIntervalEd;

private:
  std::vector<TSettingsLineNotTaken> linesNotTaken_;
  std::string loadedFileName_;
  // The controls as plain values, and back.
  TPortSetupState State() const;
  void ApplyState(const TPortSetupState& state);
  void Changed(QObject* sender);
};
