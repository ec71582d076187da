#pragma once
// The box of a port the channel refused: the refusal's words that the status
// bar shows too, and why, in the build's edition.

#include <QString>

#include "COMPortChannel.h"

// Why the port was refused, as one sentence: held by another program, not
// there, not open to this user, no serial line, a setting the line does not
// take (named with its value), or the system's own reason.
QString PortRefusalReason(const TPortRefusal& refusal);

// "Недопустимые парамеры COM-порта! Работа невозможна!" (English "Invalid
// port settings!"), then the reason on a line of its own when there is one.
QString PortRefusedText(const TPortRefusal& refusal);
