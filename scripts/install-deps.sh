#!/usr/bin/env bash
# Installs what VQPtest needs to build, run and test on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# fonts-liberation: stand-ins with the metrics of the window's Windows fonts;
# qt6-translations-l10n: Qt's own Russian texts (standard buttons, file dialogs).
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git python3 \
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl1-mesa-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  locales xvfb xauth x11-utils fonts-dejavu-core \
  fonts-liberation qt6-translations-l10n >/dev/null
# A locale whose decimal separator is "," so number texts are tested against it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$' || ! locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'; then
  $SUDO sed -i -E 's/^# *(de_DE.UTF-8 UTF-8)/\1/; s/^# *(ru_RU.UTF-8 UTF-8)/\1/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
