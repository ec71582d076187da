// The English edition's window: the same fonts, the same fits.
#include "../WindowFontsFixture.h"

namespace {

TEST_F(WindowFontsTest, HeaderFieldAndClosedPortTextFitInTheEnglishEdition) {
  CheckFamilies();
  CheckHeaderFits();
  CheckClosedPortTextFits(QStringLiteral("Invalid port settings!"));
  SaveScreenshot(QStringLiteral("window-en.png"));
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
