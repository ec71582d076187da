/*
 * Builds the texts of the refused-port box. PortAndDevice names the port, adding its device when
 * there is one. SettingText names a line setting the port refused, together with its value.
 * PortRefusalReason picks one sentence from the refusal's reason, and PortRefusedText puts the
 * fixed refusal words first and that sentence on the next line.
 */
#include "PortRefusedBox.h"

#include "Edition.h"
#include "FileErrorBox.h"

namespace {

// The port as the user knows it, with the device file behind it when there is one.
QString PortAndDevice(const TPortRefusal& refusal) {
  const QString port = ToQ(refusal.PortName);
  // With no device, the port's name is used alone; otherwise, for example, "COM1 (ttyS0)".
  if (refusal.Device.empty()) return port;
  return QStringLiteral("%1 (%2)").arg(port, ToQ(refusal.Device));
}

QString SettingText(const TPortRefusal& refusal) {
  const QString value = ToQ(refusal.Value);
  switch (refusal.Setting) {
    case TLineSetting::Speed: return Ed("скорость %1", "baud rate %1").arg(value);
    case TLineSetting::DataBits: return Ed("%1 бит данных", "%1 data bits").arg(value);
    case TLineSetting::Parity: return Ed("бит паритета %1", "parity %1").arg(value);
    case TLineSetting::StopBits: return Ed("стоп-бит %1", "stop bits %1").arg(value);
  }
  // Reached only for a Setting outside the four handled values; the bare value is shown.
  return value;
}

}  // namespace

QString PortRefusalReason(const TPortRefusal& refusal) {
  const QString port = PortAndDevice(refusal);
  switch (refusal.Reason) {
    // An empty reason, so PortRefusedText shows the first line alone.
    case TPortRefusalReason::None: return {};
    case TPortRefusalReason::Busy:
      return Ed("Порт %1 занят другой программой.", "Port %1 is held by another program.").arg(port);
    case TPortRefusalReason::NoDevice:
      if (refusal.Device.empty())
        return Ed("Порт %1 не существует: ему не сопоставлено устройство.",
                  "Port %1 does not exist: no device is assigned to it.")
            .arg(port);
      // The bare port name is used here because the sentence names the device itself, and
      // PortAndDevice would name it twice.
      return Ed("Порт %1 не существует: нет устройства %2.", "Port %1 does not exist: no device %2.")
          .arg(ToQ(refusal.PortName), ToQ(refusal.Device));
    case TPortRefusalReason::Denied:
      return Ed("Этому пользователю нельзя открыть порт %1: доступ запрещён.",
                "This user may not open port %1: permission denied.")
          .arg(port);
    case TPortRefusalReason::NotATerminal:
      return Ed("%1 — не последовательный порт.", "%1 is not a serial port.").arg(port);
    case TPortRefusalReason::SettingNotTaken:
      return Ed("Порт %1 не принимает настройку: %2.", "Port %1 does not take the setting: %2.")
          .arg(port, SettingText(refusal));
    case TPortRefusalReason::Failed:
      // Error 0 carries no system reason, so the sentence ends at the port.
      if (refusal.Error == 0) return Ed("Не удалось открыть порт %1.", "Could not open port %1.").arg(port);
      // A nonzero errno is worded by FileErrorReason, so the port shares the file errors' texts in
      // both editions.
      return Ed("Не удалось открыть порт %1: %2.", "Could not open port %1: %2.")
          .arg(port, FileErrorReason(refusal.Error));
  }
  return {};
}

QString PortRefusedText(const TPortRefusal& refusal) {
  const QString refused = Ed("Недопустимые парамеры COM-порта! Работа невозможна!", "Invalid port settings!");
  const QString reason = PortRefusalReason(refusal);
  // No trailing newline when there is no reason.
  return reason.isEmpty() ? refused : refused + QLatin1Char('\n') + reason;
}
