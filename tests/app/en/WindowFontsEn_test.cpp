// The English edition's window: the same fonts, the same fits.
#include "WindowFontsChecks.h"

namespace {

TEST_F(WindowFontsTest, HeaderFieldAndClosedPortTextFitInTheEnglishEdition) {
  CheckFamilies();
  CheckHeaderFits();
  CheckClosedPortTextFits(QStringLiteral("Invalid port settings!"));
  SaveScreenshot(QStringLiteral("window-en.png"));
}

}  // namespace
