// The window's fonts: where the Windows originals are missing, fonts with their
// metrics stand in, so the texts sized for them fit: a whole 10-byte header in
// its field and the whole closed-port text in the status bar. With
// VQPT_SCREENSHOT_DIR set, the window is also saved there as a picture.
#include "WindowFontsFixture.h"

namespace {

TEST_F(WindowFontsTest, HeaderFieldAndClosedPortTextFitInTheRussianEdition) {
  CheckFamilies();
  CheckHeaderFits();
  CheckClosedPortTextFits(QString::fromUtf8("Недопустимые парамеры COM-порта! Работа невозможна!"));
  SaveScreenshot(QStringLiteral("window-ru.png"));
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
