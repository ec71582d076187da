// The window's fonts: where the Windows originals are missing, fonts with their
// metrics stand in, so the texts sized for them fit: a whole 10-byte header in
// its field and the whole closed-port text in the status bar. With
// VQPT_SCREENSHOT_DIR set, the window is also saved there as a picture.
#include "WindowFontsChecks.h"

namespace {

TEST_F(WindowFontsTest, HeaderFieldAndClosedPortTextFitInTheRussianEdition) {
  CheckFamilies();
  CheckHeaderFits();
  CheckClosedPortTextFits(QString::fromUtf8("Недопустимые парамеры COM-порта! Работа невозможна!"));
  SaveScreenshot(QStringLiteral("window-ru.png"));
}

}  // namespace
